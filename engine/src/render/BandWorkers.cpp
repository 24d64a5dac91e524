/*
 * Shares the numbered parts of one job between waiting threads and the caller. Run posts the job
 * and raises generation_ to wake the workers; everyone then claims indices through RunNext, which
 * holds the mutex except while a part runs. There is one job slot, so calls to Run must not
 * overlap or nest.
 */
#include "BandWorkers.h"

#include <algorithm>

namespace engine::render {

BandWorkers::BandWorkers(int threads) {
  const int count = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool BandWorkers::RunNext(std::unique_lock<std::mutex>& lock) {
  if (part_ == nullptr || next_ >= parts_) return false;
  const int index = next_++;
  const auto* part = part_;
  lock.unlock();
  (*part)(index);
  lock.lock();
  if (--unfinished_ == 0) {
    part_ = nullptr;  // nothing may call the job once Run has returned
    finished_.notify_all();
  }
  return true;
}

void BandWorkers::Run(int parts, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  std::unique_lock lock(mutex_);
  part_ = &part;
  parts_ = parts;
  next_ = 0;
  unfinished_ = parts;
  ++generation_;
  wake_.notify_all();
  while (RunNext(lock)) {
  }
  finished_.wait(lock, [this] { return unfinished_ == 0; });
}

void BandWorkers::Work() {
  std::unique_lock lock(mutex_);
  // A worker that first gets the lock after a job was posted sits it out; the calling thread can
  // finish it alone.
  std::uint64_t seen = generation_;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    while (RunNext(lock)) {
    }
  }
}

}  // namespace engine::render
