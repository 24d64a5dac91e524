// The SDK events: ordered handler lists that any thread may add to or remove from, and that their
// owner fires on the main thread.
//
// A list is never changed in place. Adding or removing reads the current list, builds a new one and
// stores it only if the stored list is still the one it read (compare-and-store), retrying
// otherwise; so a firing that is under way keeps the list it read, and no lock is taken.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Main/Export.h"

/// A handler of an SDK event. Handlers compare equal when they are the same function, or copies of
/// one handler made from a callable, so that the handler that was added can be removed again.
template <class... Args>
class LAUNCHER_SHELL_API SdkHandler {
 public:
  using Function = void (*)(Args...);

  /// A plain function (or a lambda without captures).
  SdkHandler(Function function) : function_(function) {}  // NOLINT(google-explicit-constructor)
  /// Any other callable; keep the handler to remove it later.
  template <class F>
  requires(std::is_invocable_v<F&, Args...> && !std::is_convertible_v<F, Function> &&
           !std::is_same_v<std::remove_cvref_t<F>, SdkHandler>) explicit SdkHandler(F callable)
      : callable_(std::make_shared<const std::function<void(Args...)>>(std::move(callable))) {}

  /// Calls the handler.
  void operator()(Args... arguments) const {
    if (function_ != nullptr)
      function_(arguments...);
    else
      (*callable_)(arguments...);
  }

  friend bool operator==(const SdkHandler& a, const SdkHandler& b) noexcept {
    return a.function_ == b.function_ && a.callable_ == b.callable_;
  }

 private:
  Function function_ = nullptr;
  std::shared_ptr<const std::function<void(Args...)>> callable_;
};

/// An event of handler type `Handler`, fired and cleared only by `Owner`.
template <class Owner, class Handler>
class SdkEvent;

template <class Owner, class... Args>
class LAUNCHER_SHELL_API SdkEvent<Owner, SdkHandler<Args...>> {
 public:
  using Handler = SdkHandler<Args...>;
  using List = std::vector<Handler>;

  constexpr SdkEvent() noexcept = default;
  SdkEvent(const SdkEvent&) = delete;
  SdkEvent& operator=(const SdkEvent&) = delete;

  /// Appends a handler; safe from any thread.
  void Add(Handler handler) {
    Replace([&](List& list) {
      list.push_back(handler);
      return true;
    });
  }
  /// Removes the last occurrence of the handler, if any; safe from any thread.
  void Remove(const Handler& handler) {
    Replace([&](List& list) {
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == handler) {
          list.erase(std::next(it).base());
          return true;
        }
      }
      return false;
    });
  }
  /// Whether any handler is subscribed now.
  bool HasHandlers() const { return !Snapshot()->empty(); }
  /// The handlers now, in the order they were added.
  std::size_t HandlerCount() const { return Snapshot()->size(); }

 private:
  friend Owner;

  /// Calls every handler of the list read once at the start, in order; nothing when it is empty.
  void Fire(Args... arguments) const {
    const auto list = Snapshot();
    for (const Handler& handler : *list) handler(arguments...);
  }
  /// Stores an empty list.
  void Clear() { handlers_.store(nullptr); }

  std::shared_ptr<const List> Snapshot() const {
    static const std::shared_ptr<const List> empty = std::make_shared<const List>();
    auto list = handlers_.load();
    return list ? list : empty;
  }

  // Builds the next list from the current one and stores it if nobody stored another meanwhile.
  template <class Edit>
  void Replace(Edit edit) {
    std::shared_ptr<const List> current = handlers_.load();
    for (;;) {
      auto next = current ? std::make_shared<List>(*current) : std::make_shared<List>();
      if (!edit(*next)) return;
      if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
  }

  std::atomic<std::shared_ptr<const List>> handlers_;  // none reads as empty
};
