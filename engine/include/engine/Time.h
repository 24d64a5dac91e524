// The engine's virtual clock, advanced by each frame step.
#pragma once

#include <cstdint>

#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API Time {
 public:
  /// Scaled seconds since the engine booted, as of the current frame (the tick's time in fixed ticks).
  static float CurrentTime();
  /// Scaled seconds the current frame advanced the clock by (the fixed step inside fixed ticks).
  static float DeltaTime();
  /// Unscaled seconds since boot.
  static float UnscaledTime();
  static float UnscaledDeltaTime();
  /// Unscaled seconds since boot, on the same virtual clock as `UnscaledTime`.
  static float RealtimeSinceStartup();
  /// Scaled seconds at the current fixed tick.
  static float FixedTime();
  /// Seconds per fixed tick (0.02 by default).
  static float FixedDeltaTime();
  static void SetFixedDeltaTime(float seconds);
  static float TimeScale();
  static void SetTimeScale(float scale);
  /// Longest step a frame may take; longer steps are clamped to it.
  static float MaximumDeltaTime();
  /// Frames stepped so far.
  static std::int64_t FrameCount();
  /// Fixed ticks run so far, the current one included while inside it.
  static std::int64_t FixedTickCount();
};

}  // namespace engine
