// The engine's worker threads: jobs that leave the main thread (web requests, asynchronous tasks)
// and delays that wait without blocking a thread. The running engine owns one
// (`Engine::Workers()`); its threads start with the first job or delay.
//
// A delay resumes its task where it was awaited: on the main thread (at the next frame) when it
// was awaited there, otherwise on a pool thread. A delay awaited inside a pool job is handed over
// only when that job returns, so whatever the job did after the task suspended (attaching a
// continuation to it, say) happens before the task can resume on another thread.
//
// Stopping (the engine does it in `Shutdown`, before any of its state goes): a job already running
// finishes; jobs still queued are dropped unrun; a task waiting in a delay, or queued to resume, is
// never resumed: its frame is destroyed, with the frames of the tasks awaiting it. Afterwards a job
// given to `Run` is dropped and a delay raises an engine::Error in the task that awaits it. A job
// must therefore never wait for the main thread: the main thread may be waiting for it to finish.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "engine/Export.h"
#include "engine/Task.h"

namespace engine {

class TESSERA_ENGINE_API WorkerPool {
 public:
  /// A pool of `threads` threads (at least one), started on first use; none by default means a
  /// few, by the machine's cores.
  explicit WorkerPool(unsigned threads = 0);
  /// Stops the pool.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Runs `job` on a pool thread; an error escaping it is logged as unhandled.
  void Run(std::function<void()> job);
  /// Stops and joins the threads, as the head comment says; call it from outside the pool. Idempotent.
  void Stop() noexcept;

  /// What `co_await Delay(...)` returns; only a task may await it, since a task's frame is its own.
  struct DelayAwaiter {
    std::chrono::milliseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> task) const;
    void await_resume() const noexcept {}
  };
  /// Waits `delay` without blocking the thread, on the pool of the thread's job or else the
  /// current engine's.
  static DelayAwaiter Delay(std::chrono::milliseconds delay) { return {delay}; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
