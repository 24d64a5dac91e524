// Tasks: the asynchronous operation form. A task runs eagerly, inside the call that starts it,
// until it first waits. A failure nobody awaits is posted to the main thread and raised there,
// outside the callback that started the task, where the log shows it as an unhandled error.
// A task's frame is its own: it goes when the task ends. One that will never be resumed (its wait
// was abandoned, see WorkerPool) is destroyed instead, and takes the tasks awaiting it along.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/Export.h"

namespace engine {

namespace detail {
struct TESSERA_ENGINE_API TaskState {
  bool done = false;
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool continuationIsTask = false;  // so its frame is the task's own, to destroy when abandoned
};
TESSERA_ENGINE_API void RaiseOnMainThread(std::exception_ptr error);
}  // namespace detail

class TESSERA_ENGINE_API Task {
 public:
  struct promise_type {
    std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();
    bool finished = false;

    promise_type() = default;
    promise_type(const promise_type&) = delete;
    promise_type& operator=(const promise_type&) = delete;
    /// A frame destroyed before its end was abandoned: nothing will resume the task awaiting it.
    ~promise_type() {
      if (!finished && state->continuationIsTask) std::exchange(state->continuation, {}).destroy();
    }

    Task get_return_object() { return Task(state); }
    std::suspend_never initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) const noexcept {
        auto state = h.promise().state;
        h.promise().finished = true;
        h.destroy();  // the frame goes now; observers keep the shared state
        state->done = true;
        if (state->continuation) return state->continuation;
        if (state->error) detail::RaiseOnMainThread(state->error);
        return std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { state->error = std::current_exception(); }
  };

  bool IsCompleted() const noexcept { return state_->done; }
  bool IsFaulted() const noexcept { return state_->done && state_->error; }
  bool IsCompletedSuccessfully() const noexcept { return state_->done && !state_->error; }
  /// The error the task ended with, if any.
  std::exception_ptr Error() const noexcept { return state_->error; }

  /// What `co_await task` returns.
  struct Awaiter {
    std::shared_ptr<detail::TaskState> state;
    bool await_ready() const noexcept { return state->done; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> h) const noexcept {
      state->continuation = h;
      state->continuationIsTask = std::is_same_v<Promise, promise_type>;
    }
    void await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
    }
  };
  /// Awaiting a task from another task takes over its error: it is raised in the awaiter.
  Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

 private:
  explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState> state_;
};

}  // namespace engine
