#include "engine/Profiler.h"

#include <malloc.h>

#include <atomic>

namespace engine {
namespace {
std::atomic<bool> enabled{false};
}  // namespace

bool Profiler::Enabled() noexcept { return enabled.load(std::memory_order_relaxed); }
void Profiler::SetEnabled(bool on) noexcept { enabled.store(on, std::memory_order_relaxed); }

std::int64_t Profiler::GetTotalReservedMemory() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.arena + info.hblkhd);
}

std::int64_t Profiler::GetTotalAllocatedMemory() {
  // Large blocks are mapped on their own and are not counted in the arena's figure.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::int64_t Profiler::GetHeapSizeInUse() { return GetTotalAllocatedMemory(); }

}  // namespace engine
