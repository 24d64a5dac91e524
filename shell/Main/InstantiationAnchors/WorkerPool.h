// The worker pool that asynchronous self-checks run on, and a delay that waits without blocking.
//
// A delay resumes its coroutine where it was awaited: on the engine's main thread (through
// engine::MainThread::Post) when it was awaited there, otherwise on a pool thread. A delay awaited
// inside a pool job is handed to the timer only when that job returns, so whatever the job did
// after the coroutine suspended (attaching a continuation to its task, say) happens before the
// coroutine can resume on another thread.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>

namespace Main::InstantiationAnchors {

class WorkerPool {
 public:
  /// The process's pool; its threads live until the process ends.
  static WorkerPool& Shared();

  /// Runs `job` on a pool thread; an error escaping it is logged as unhandled.
  void Run(std::function<void()> job);

  /// What `co_await Delay(...)` returns.
  struct DelayAwaiter {
    std::chrono::milliseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) const;
    void await_resume() const noexcept {}
  };
  /// Waits `delay` without blocking the thread.
  static DelayAwaiter Delay(std::chrono::milliseconds delay) { return {delay}; }

 private:
  struct Impl;
  WorkerPool();
  Impl* impl_;
};

}  // namespace Main::InstantiationAnchors
