// Tasks: the asynchronous operation form. A task runs eagerly, inside the call that starts it,
// until it first waits. A failure nobody awaits is posted to the main thread and raised there,
// outside the callback that started the task, where the log shows it as an unhandled error.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace engine {

namespace detail {
struct TaskState {
  bool done = false;
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
};
void RaiseOnMainThread(std::exception_ptr error);
}  // namespace detail

class Task {
 public:
  struct promise_type {
    std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();

    Task get_return_object() { return Task(state); }
    std::suspend_never initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) const noexcept {
        auto state = h.promise().state;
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

  /// Awaiting a task from another task takes over its error: it is raised in the awaiter.
  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<detail::TaskState> state;
      bool await_ready() const noexcept { return state->done; }
      void await_suspend(std::coroutine_handle<> h) const noexcept { state->continuation = h; }
      void await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
      }
    };
    return Awaiter{state_};
  }

 private:
  explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState> state_;
};

}  // namespace engine
