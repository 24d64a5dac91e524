#include "engine/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/MainThread.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

/// A suspended task's frame on its way to the main thread; one never resumed is destroyed with it.
class Suspended {
 public:
  explicit Suspended(std::coroutine_handle<> task) noexcept : task_(task) {}
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;
  ~Suspended() {
    if (task_) task_.destroy();
  }
  void Resume() { std::exchange(task_, {}).resume(); }

 private:
  std::coroutine_handle<> task_;
};

// The pool's containers hold plain handles: a failed insertion must leave the frame to the
// awaiter, which then raises in the task; the pool destroys what it holds when it stops.
struct Waiting {
  std::coroutine_handle<> task;
  bool onMainThread;
};
using Deferred = std::vector<std::pair<Clock::time_point, std::coroutine_handle<>>>;

}  // namespace

struct WorkerPool::Impl {
  unsigned threadCount;
  std::mutex mutex;
  std::condition_variable changed;  // a job queued, a delay added, or stopping
  std::deque<std::function<void()>> jobs;
  std::multimap<Clock::time_point, Waiting> waiting;
  std::vector<std::thread> threads;
  bool stopping = false;
  // Read by resumptions posted to the main thread, which may run after the pool has gone.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

  // Set on a pool's threads only: the delays the job running there awaited.
  static thread_local Deferred* deferred;

  void StartLocked() {
    if (!threads.empty()) return;
    threads.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back([this] { Work(); });
  }

  void Wait(Clock::time_point due, std::coroutine_handle<> task, bool onMainThread) {
    {
      std::lock_guard lock(mutex);
      if (stopping) throw Error("The engine has shut down: a delay cannot wait on its worker pool.");
      StartLocked();
      waiting.emplace(due, Waiting{task, onMainThread});
    }
    changed.notify_one();
  }

  void ResumeOnMainThread(std::coroutine_handle<> task) {
    MainThread::Post([task = std::make_shared<Suspended>(task), stopped = stopped] {
      if (!stopped->load()) task->Resume();  // otherwise the frame goes with the last copy
    });
  }

  void Work() {
    Deferred mine;
    deferred = &mine;
    std::unique_lock lock(mutex);
    while (!stopping) {
      std::function<void()> job;
      std::optional<Waiting> due;
      if (!waiting.empty() && waiting.begin()->first <= Clock::now()) {
        due = waiting.begin()->second;
        waiting.erase(waiting.begin());
      } else if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
      } else {
        if (waiting.empty()) {
          changed.wait(lock);
        } else {
          const auto next = waiting.begin()->first;  // a copy: another thread may take the entry meanwhile
          changed.wait_until(lock, next);
        }
        continue;
      }
      // Whoever watched the next due time may have been the one woken: another thread takes over.
      if (!waiting.empty() || !jobs.empty()) changed.notify_one();
      lock.unlock();
      if (due && due->onMainThread) {
        ResumeOnMainThread(due->task);
      } else if (due) {
        due->task.resume();
      } else {
        try {
          job();
        } catch (...) {
          Log::Unhandled(std::current_exception());
        }
      }
      job = nullptr;  // its captures go outside the lock
      lock.lock();
      if (!mine.empty()) {
        for (const auto& [at, task] : mine) waiting.emplace(at, Waiting{task, false});
        mine.clear();
        changed.notify_one();
      }
    }
    deferred = nullptr;
  }
};

thread_local Deferred* WorkerPool::Impl::deferred = nullptr;

WorkerPool::WorkerPool(unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->threadCount = threads != 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Run(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;  // the job goes at return, outside the lock
    impl_->StartLocked();
    impl_->jobs.push_back(std::move(job));
  }
  impl_->changed.notify_one();
}

void WorkerPool::Stop() noexcept {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->stopped->store(true);
    threads.swap(impl_->threads);
  }
  impl_->changed.notify_all();
  for (auto& thread : threads) thread.join();
  // What the threads left is dropped outside the lock: a destructor may call Run, which drops it too.
  std::deque<std::function<void()>> jobs;
  std::multimap<Clock::time_point, Waiting> waiting;
  {
    std::lock_guard lock(impl_->mutex);
    jobs.swap(impl_->jobs);
    waiting.swap(impl_->waiting);
  }
  for (auto& [due, entry] : waiting) entry.task.destroy();
}

void WorkerPool::DelayAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> task) const {
  const auto due = Clock::now() + delay;
  if (Impl::deferred != nullptr) {
    Impl::deferred->emplace_back(due, task);
    return;
  }
  Engine::Current().Workers().impl_->Wait(due, task, MainThread::IsCurrent());
}

}  // namespace engine
