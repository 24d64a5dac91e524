// The threads that draw a frame's bands. A Renderer owns its workers: they start the first time a
// large frame is drawn and are stopped and joined when the renderer goes (or its thread count
// changes). No thread outlives its owner and none is detached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::render {

/// A fixed set of threads that run the numbered parts of one job at a time.
class BandWorkers {
 public:
  /// Starts `threads` threads (at least one).
  explicit BandWorkers(int threads);
  /// Stops the threads and joins them.
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  int Threads() const noexcept { return static_cast<int>(threads_.size()); }
  /// Runs part(0) … part(parts − 1) on the threads and the calling thread; returns when every part has run.
  /// Parts must not throw.
  void Run(int parts, const std::function<void(int)>& part);

 private:
  void Work();
  /// Takes the next part under the lock and runs it without; false when none is left.
  bool RunNext(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0;
  int next_ = 0;
  int unfinished_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine::render
