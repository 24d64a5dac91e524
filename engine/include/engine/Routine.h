// Routines: work that spans frames, written as C++20 coroutines and owned by a component.
//
// A routine is started on a component and runs at once to its first wait. Each awaitable below
// records what the routine waits for; the frame loop resumes it when that holds. Destroying the
// owning component (or deactivating its object) ends its routines; an error escaping a routine is
// logged as unhandled and ends it.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Export.h"
#include "engine/Object.h"

namespace engine {

class Component;
struct RoutineQueues;

/// Where a routine stands.
enum class RoutineStatus { Running, Succeeded, Failed, Stopped };

namespace detail {

/// What a suspended routine waits for.
enum class WaitKind { None, NextFrame, FixedTick, Seconds, RealSeconds, Until, While, EndOfFrame, Routine, WakeUp };

struct TESSERA_ENGINE_API RoutineState : std::enable_shared_from_this<RoutineState> {
  std::coroutine_handle<> frame;
  Ref<Component> owner;
  RoutineStatus status = RoutineStatus::Running;
  std::exception_ptr error;
  bool running = false;  // inside resume(): its frame must not be destroyed now
  bool stopRequested = false;
  bool filed = false;  // in one of the scheduler's phase queues
  WaitKind wait = WaitKind::None;
  std::int64_t frameMark = 0;  // the frame (or fixed tick) from which the wait may end; set on filing
  double until = 0;            // end of a timed wait, in the wait's clock
  std::function<bool()> predicate;
  std::vector<std::weak_ptr<RoutineState>> waiters;  // routines awaiting this one

  ~RoutineState();
  bool Done() const noexcept { return status != RoutineStatus::Running; }
};

}  // namespace detail

/// A handle to a started routine: ask whether it is done, stop it, or await it from another.
class TESSERA_ENGINE_API RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state) : state_(std::move(state)) {}

  bool IsDone() const noexcept { return !state_ || state_->Done(); }
  RoutineStatus Status() const noexcept { return state_ ? state_->status : RoutineStatus::Stopped; }
  /// The error that ended the routine, if one did.
  std::exception_ptr Error() const noexcept { return state_ ? state_->error : nullptr; }
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }
  /// The scheduler's record of the routine.
  const std::shared_ptr<detail::RoutineState>& State() const noexcept { return state_; }

  struct Awaiter;
  /// Waits until this routine has ended, however it ended.
  Awaiter operator co_await() const noexcept;

 private:
  friend class Component;
  std::shared_ptr<detail::RoutineState> state_;
};

/// The return type of a routine function. (Its parts with code in the engine carry the export: GCC
/// takes no attribute between [[nodiscard]] and the name.)
class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle) const noexcept {}
    void await_resume() const noexcept {}
  };

  struct TESSERA_ENGINE_API promise_type {
    detail::RoutineState* state = nullptr;  // the state owns the frame, so a plain pointer

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept;
  };

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&&) = delete;
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();  // never started
  }

  struct Awaiter;
  /// Starts this routine on the awaiting routine's owner and waits until it ends.
  Awaiter operator co_await() && noexcept;

 private:
  friend struct RoutineQueues;
  explicit Routine(Handle handle) : handle_(handle) {}
  Handle Release() noexcept { return std::exchange(handle_, {}); }
  Handle handle_;
};

namespace detail {

/// Shared body of the awaitables: record the wait on the suspending routine. The scheduler
/// works out from which frame or tick the wait may end when it files the routine, right after
/// the suspension, so the per-tick waits cost no call into the engine.
struct TESSERA_ENGINE_API WaitBase {
  bool await_ready() const noexcept { return false; }
  void await_resume() const noexcept {}
  static RoutineState& StateOf(Routine::Handle handle) noexcept { return *handle.promise().state; }
  static double ScaledTime() noexcept;
  static double RealTime() noexcept;
};

}  // namespace detail

/// Resumes at the next frame's per-frame step.
struct TESSERA_ENGINE_API WaitForNextFrame : detail::WaitBase {
  void await_suspend(Routine::Handle h) const noexcept { StateOf(h).wait = detail::WaitKind::NextFrame; }
};

/// Resumes at the next fixed tick.
struct TESSERA_ENGINE_API WaitForFixedTick : detail::WaitBase {
  void await_suspend(Routine::Handle h) const noexcept { StateOf(h).wait = detail::WaitKind::FixedTick; }
};

/// Resumes at the first frame at which `seconds` of scaled time have passed.
struct TESSERA_ENGINE_API WaitForSeconds : detail::WaitBase {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  void await_suspend(Routine::Handle h) const noexcept {
    auto& s = StateOf(h);
    s.wait = detail::WaitKind::Seconds;
    s.until = ScaledTime() + seconds;
  }
};

/// Resumes at the first frame at which `seconds` of unscaled time have passed.
struct TESSERA_ENGINE_API WaitForRealSeconds : detail::WaitBase {
  float seconds;
  explicit WaitForRealSeconds(float s) : seconds(s) {}
  void await_suspend(Routine::Handle h) const noexcept {
    auto& s = StateOf(h);
    s.wait = detail::WaitKind::RealSeconds;
    s.until = RealTime() + seconds;
  }
};

/// Resumes once `condition` holds, tested once per frame from the next per-frame step on.
/// GCC 12 can destroy temporaries of a `co_await` operand twice: a condition whose captures own
/// something (a shared pointer, a string) is named before it is awaited, never built inline.
struct TESSERA_ENGINE_API WaitUntil : detail::WaitBase {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  void await_suspend(Routine::Handle h) noexcept {
    auto& s = StateOf(h);
    s.wait = detail::WaitKind::Until;
    s.predicate = std::move(condition);
  }
};

/// Resumes once `condition` no longer holds, tested once per frame from the next per-frame step on.
struct TESSERA_ENGINE_API WaitWhile : detail::WaitBase {
  std::function<bool()> condition;
  explicit WaitWhile(std::function<bool()> c) : condition(std::move(c)) {}
  void await_suspend(Routine::Handle h) noexcept {
    auto& s = StateOf(h);
    s.wait = detail::WaitKind::While;
    s.predicate = std::move(condition);
  }
};

/// Resumes at the end of this frame (of the next one, when already there).
struct TESSERA_ENGINE_API WaitForEndOfFrame : detail::WaitBase {
  void await_suspend(Routine::Handle h) const noexcept { StateOf(h).wait = detail::WaitKind::EndOfFrame; }
};

/// A wait that code outside the routine ends: the routine awaits `Wait()` and resumes, at once and
/// inside the call, when `WakeUp` is called on the main thread. Systems that advance many things
/// in one loop use it to hand the end of the work back to the routine that owns it.
class TESSERA_ENGINE_API RoutineWaker {
 public:
  struct Awaiter : detail::WaitBase {
    RoutineWaker* waker;
    void await_suspend(Routine::Handle h) const {
      auto& s = StateOf(h);
      s.wait = detail::WaitKind::WakeUp;
      waker->waiting_ = s.weak_from_this();
    }
  };
  Awaiter Wait() noexcept { return Awaiter{{}, this}; }
  /// Resumes the routine waiting here, if one still does; false otherwise. The routine may end
  /// inside the call, and with it whatever its frame held, this waker included.
  bool WakeUp();

 private:
  std::weak_ptr<detail::RoutineState> waiting_;
};

struct TESSERA_ENGINE_API RoutineHandle::Awaiter : detail::WaitBase {
  std::shared_ptr<detail::RoutineState> target;
  bool await_ready() const noexcept { return !target || target->Done(); }
  void await_suspend(Routine::Handle h) const {
    auto& s = StateOf(h);
    s.wait = detail::WaitKind::Routine;
    target->waiters.push_back(h.promise().state->weak_from_this());
  }
};

inline RoutineHandle::Awaiter RoutineHandle::operator co_await() const noexcept {
  RoutineHandle::Awaiter awaiter;
  awaiter.target = state_;
  return awaiter;
}

struct TESSERA_ENGINE_API Routine::Awaiter : detail::WaitBase {
  Routine routine;
  std::shared_ptr<detail::RoutineState> child;
  /// Starts the child; the awaiting routine suspends only if the child did not end at once.
  bool await_suspend(Routine::Handle h);
};

inline Routine::Awaiter Routine::operator co_await() && noexcept { return Awaiter{{}, std::move(*this), nullptr}; }

}  // namespace engine
