// A signal with a private trigger and a public sink: the owner keeps the `Signal` and emits; others
// connect through its `Sink` and hold a `Connection`, which disconnects when it goes away.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/Export.h"

namespace engine {

/// Ends a subscription when destroyed (or on `Disconnect`). Move-only.
class TESSERA_ENGINE_API Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      Disconnect();
      disconnect_ = std::exchange(other.disconnect_, {});
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Disconnect(); }

  void Disconnect() {
    if (auto disconnect = std::exchange(disconnect_, {})) disconnect();
  }
  /// Keeps the subscription for the signal's lifetime.
  void Release() { disconnect_ = {}; }
  bool Connected() const noexcept { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

template <class... Args>
class Signal;

/// The public side of a signal: connect only.
template <class... Args>
class TESSERA_ENGINE_API Sink {
 public:
  explicit Sink(Signal<Args...>& signal) : signal_(signal) {}
  /// Calls `handler` on every emission until the returned connection ends.
  [[nodiscard]] Connection Connect(std::function<void(Args...)> handler) { return signal_.Connect(std::move(handler)); }

 private:
  Signal<Args...>& signal_;
};

/// The owner's side: emits to the handlers connected at the moment of emission.
template <class... Args>
class TESSERA_ENGINE_API Signal {
 public:
  Signal() : state_(std::make_shared<State>()) {}

  [[nodiscard]] Connection Connect(std::function<void(Args...)> handler) {
    std::lock_guard lock(state_->mutex);
    const auto id = ++state_->nextId;
    state_->handlers.emplace_back(id, std::make_shared<std::function<void(Args...)>>(std::move(handler)));
    return Connection([weak = std::weak_ptr<State>(state_), id] {
      if (auto state = weak.lock()) {
        std::lock_guard held(state->mutex);
        std::erase_if(state->handlers, [id](const auto& entry) { return entry.first == id; });
      }
    });
  }

  Sink<Args...> GetSink() { return Sink<Args...>(*this); }

  /// Calls each handler; handlers may connect or disconnect while it runs.
  void Emit(Args... args) const {
    std::vector<std::shared_ptr<std::function<void(Args...)>>> snapshot;
    {
      std::lock_guard lock(state_->mutex);
      snapshot.reserve(state_->handlers.size());
      for (const auto& entry : state_->handlers) snapshot.push_back(entry.second);
    }
    for (const auto& handler : snapshot) (*handler)(args...);
  }

  bool Empty() const {
    std::lock_guard lock(state_->mutex);
    return state_->handlers.empty();
  }

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void(Args...)>>>> handlers;
  };
  std::shared_ptr<State> state_;
};

}  // namespace engine
