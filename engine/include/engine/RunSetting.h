// State that one engine run may set and the next run in the same process must not find. Each
// piece of class-wide state registers itself where it is defined: a `RunSetting` for a plain
// setting (it knows its value in a fresh process), a `RunStateHook` for state with its own reset
// (queues, handlers, records). A reboot resets everything registered (`RunState::ResetAll`), so a
// new class-wide setting is forgotten as soon as it is declared with one of these types.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Export.h"

namespace engine {

/// Class-wide state a reboot forgets, registered for as long as it lives.
class TESSERA_ENGINE_API RunState {
 public:
  /// A variable the state consists of.
  struct Part {
    const void* where;
    std::size_t size;
  };
  template <class Variable>
  static Part PartOf(const Variable& variable) noexcept {
    return {&variable, sizeof variable};
  }

  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  /// The state's name, as its declaration spells it.
  const std::string& Name() const noexcept { return name_; }
  /// The variables the state consists of.
  const std::vector<Part>& Parts() const noexcept { return parts_; }
  /// Whether `address` lies in one of them.
  bool Covers(const void* address) const noexcept;

  /// Returns the state to how a fresh process has it.
  virtual void Reset() = 0;
  /// Whether the state is as a fresh process has it.
  virtual bool IsFresh() const = 0;
  /// Changes the state as a run may, so that a test sees the reset undo it.
  virtual void Disturb() = 0;

  /// Every registered state, in the order of registration.
  static std::vector<RunState*> All();
  /// Resets every registered state; for a reboot between two engine runs.
  static void ResetAll();

 protected:
  /// Registers the state made of `parts` under `name`.
  RunState(std::string name, std::vector<Part> parts);
  virtual ~RunState();

 private:
  std::string name_;
  std::vector<Part> parts_;
};

/// A class-wide setting that a reboot returns to the value it was declared with. Reads and writes
/// as the value itself.
template <class T>
class TESSERA_ENGINE_API RunSetting final : public RunState {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a setting is a number, a flag or an enumeration");

 public:
  RunSetting(std::string name, T initial)
      : RunState(std::move(name), {PartOf(*this)}), initial_(initial), value_(initial) {}
  ~RunSetting() override = default;

  operator T() const noexcept { return value_; }
  RunSetting& operator=(T value) noexcept {
    value_ = value;
    return *this;
  }
  /// The value a fresh process has.
  T Initial() const noexcept { return initial_; }
  /// The value's storage, for bindings that read and write it in place (a module's field).
  T* Address() noexcept { return &value_; }

  void Reset() override { value_ = initial_; }
  bool IsFresh() const override { return value_ == initial_; }
  void Disturb() override {
    if constexpr (std::is_same_v<T, bool>) {
      value_ = !initial_;
    } else if constexpr (std::is_enum_v<T>) {
      value_ = static_cast<T>(static_cast<std::underlying_type_t<T>>(initial_) + 1);
    } else {
      value_ = static_cast<T>(initial_ + 1);
    }
  }

 private:
  const T initial_;
  T value_;
};

/// Registers class-wide state that is reset by its own operation; defined beside the state.
class TESSERA_ENGINE_API RunStateHook final : public RunState {
 public:
  /// `reset` returns `state` (and the variables of `more`) to how a fresh process has them,
  /// `fresh` says whether they are, `disturb` changes them as a run may.
  template <class State>
  RunStateHook(std::string name, State& state, std::function<void()> reset, std::function<bool()> fresh,
               std::function<void()> disturb, std::vector<Part> more = {})
      : RunState(std::move(name), WithFirst({PartOf(state), PartOf(*this)}, std::move(more))),
        reset_(std::move(reset)),
        fresh_(std::move(fresh)),
        disturb_(std::move(disturb)) {}
  ~RunStateHook() override = default;

  void Reset() override { reset_(); }
  bool IsFresh() const override { return fresh_(); }
  void Disturb() override { disturb_(); }

 private:
  static std::vector<Part> WithFirst(std::initializer_list<Part> first, std::vector<Part> more) {
    more.insert(more.begin(), first);
    return more;
  }

  std::function<void()> reset_;
  std::function<bool()> fresh_;
  std::function<void()> disturb_;
};

}  // namespace engine
