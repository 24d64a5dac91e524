// The engine's random numbers: one generator for the main thread, seedable for repeatable runs.
#pragma once

#include <cstdint>

#include "engine/Color.h"
#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API Random {
 public:
  /// Restarts the generator from a seed; equal seeds give equal sequences.
  static void InitState(std::uint32_t seed);
  /// A whole number in [min, max): max excluded; min itself when max <= min.
  static int Range(int min, int max);
  /// A number in [min, max], both included.
  static float Range(float min, float max);
  /// A number in [0, 1], both included.
  static float Value();
  /// A colour drawn uniformly in hue, saturation, value and alpha between the given bounds.
  static Color ColorHSV(float hueMin, float hueMax, float saturationMin, float saturationMax, float valueMin,
                        float valueMax, float alphaMin = 1.0f, float alphaMax = 1.0f);
  /// The next raw 32 bits.
  static std::uint32_t NextUInt();
};

}  // namespace engine
