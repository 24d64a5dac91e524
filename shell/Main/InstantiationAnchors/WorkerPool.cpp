/*
 * Jobs and delayed coroutines pass through one `Impl`, whose mutex guards both the job queue and
 * the timer heap. Worker threads take jobs in the order they were queued; one timer thread waits
 * for the earliest delay, then turns the coroutine's resumption into a pool job or a main-thread
 * post. A delay awaited inside a job first collects in that worker's own list and reaches the heap
 * after the job has ended.
 */
#include "Main/InstantiationAnchors/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"

namespace Main::InstantiationAnchors {
namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
  Clock::time_point due;
  std::coroutine_handle<> coroutine;
  bool onMainThread;
  // With `std::greater` as its comparison, the priority queue keeps the earliest due time on top.
  friend bool operator>(const Timed& a, const Timed& b) { return a.due > b.due; }
};

// Set on the pool's threads only: the delays awaited by the job running there.
thread_local std::vector<Timed>* deferred = nullptr;

}  // namespace

struct WorkerPool::Impl {
  std::mutex mutex;
  std::condition_variable jobsReady;
  std::deque<std::function<void()>> jobs;
  std::condition_variable timerChanged;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timers;

  void Schedule(const Timed& timed) {
    {
      std::lock_guard lock(mutex);
      timers.push(timed);
    }
    timerChanged.notify_one();
  }

  void Worker() {
    std::vector<Timed> pending;
    deferred = &pending;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        jobsReady.wait(lock, [&] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
        engine::Log::Unhandled(std::current_exception());
      }
      // Runs after a throwing job too, so a coroutine it left suspended still gets its timer.
      for (const auto& timed : pending) Schedule(timed);
      pending.clear();
    }
  }

  void Timer(WorkerPool& pool) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (timers.empty()) {
        timerChanged.wait(lock);
        continue;
      }
      const Timed next = timers.top();
      if (Clock::now() < next.due) {
        // Wakes early when another delay is scheduled; the loop then reads the top again, since a
        // nearer one may have replaced `next`.
        timerChanged.wait_until(lock, next.due);
        continue;
      }
      timers.pop();
      // `Run` locks this same non-recursive mutex, so calling it with the lock still held would
      // deadlock.
      lock.unlock();
      auto resume = [coroutine = next.coroutine] { coroutine.resume(); };
      if (next.onMainThread)
        engine::MainThread::Post(resume);
      else
        pool.Run(resume);
      lock.lock();
    }
  }
};

WorkerPool& WorkerPool::Shared() {
  // Never destroyed: coroutines may still wait in its timer when the process exits.
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

WorkerPool::WorkerPool() : impl_(new Impl()) {
  // `hardware_concurrency` may report 0 when the count is unknown, which becomes 2 workers; 16
  // becomes 4.
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned i = 0; i < count; ++i) std::thread([impl = impl_] { impl->Worker(); }).detach();
  std::thread([this] { impl_->Timer(*this); }).detach();
}

void WorkerPool::Run(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.push_back(std::move(job));
  }
  impl_->jobsReady.notify_one();
}

void WorkerPool::DelayAwaiter::await_suspend(std::coroutine_handle<> coroutine) const {
  const bool onPoolThread = deferred != nullptr;
  const bool onMainThread = !onPoolThread && engine::Engine::Exists() && engine::MainThread::IsCurrent();
  const Timed timed{Clock::now() + delay, coroutine, onMainThread};
  if (onPoolThread)
    deferred->push_back(timed);
  else
    Shared().impl_->Schedule(timed);
}

}  // namespace Main::InstantiationAnchors
