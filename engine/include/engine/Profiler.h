// The profiler switch and the process's memory figures, as the C library's allocator reports them.
#pragma once

#include <cstdint>

#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API Profiler {
 public:
  /// Whether profiling is on; off unless the host turns it on.
  static bool Enabled() noexcept;
  static void SetEnabled(bool enabled) noexcept;

  /// Bytes the allocator holds from the system: its arenas and its separately mapped blocks.
  static std::int64_t GetTotalReservedMemory();
  /// Bytes handed out and not yet freed.
  static std::int64_t GetTotalAllocatedMemory();
  /// The heap in use, which this engine's code shares with the process: the same as allocated.
  static std::int64_t GetHeapSizeInUse();
};

}  // namespace engine
