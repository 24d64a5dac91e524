/*
 * Records which thread is the main one and keeps work other threads hand to it. Work waits in a
 * locked queue until RunPosted runs it in posting order; Release discards what is left.
 */
#include "engine/MainThread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/Log.h"

namespace engine {
namespace {

struct PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
};

PostQueue& Queue() {
  static PostQueue* queue = new PostQueue();  // outlives threads that post during exit
  return *queue;
}

std::atomic<bool> claimed{false};
std::atomic<std::thread::id> mainId{};

}  // namespace

bool MainThread::IsCurrent() noexcept {
  // Until a thread claims the role, every thread counts as the main one.
  return !claimed.load(std::memory_order_acquire) || mainId.load() == std::this_thread::get_id();
}

void MainThread::Claim() noexcept {
  // The id goes first, so a thread that sees the claim also sees its owner.
  mainId.store(std::this_thread::get_id());
  claimed.store(true, std::memory_order_release);
}

void MainThread::Release() noexcept {
  claimed.store(false, std::memory_order_release);
  std::deque<std::function<void()>> dropped;  // goes after the lock: its destructors may post
  std::lock_guard lock(Queue().mutex);
  dropped.swap(Queue().work);
}

void MainThread::Post(std::function<void()> work) {
  std::lock_guard lock(Queue().mutex);
  Queue().work.push_back(std::move(work));
}

void MainThread::RunPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(Queue().mutex);
    // Work posted by this batch waits for the next call.
    batch.swap(Queue().work);
  }
  for (auto& work : batch) {
    try {
      work();
    } catch (...) {
      Log::Unhandled(std::current_exception());
    }
  }
}

}  // namespace engine
