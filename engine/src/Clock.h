// The engine's clock: scaled, unscaled and fixed time, and where the frame stands.
#pragma once

#include <cstdint>

namespace engine {

enum class FramePhase { Idle, Fixed, Posted, Update, EndOfFrame };

struct Clock {
  double time = 0, unscaledTime = 0, fixedTime = 0;
  float deltaTime = 0, unscaledDeltaTime = 0, fixedDeltaTime = 0.02f, timeScale = 1, maximumDeltaTime = 1.0f / 3;
  std::int64_t frameCount = 0, fixedTickCount = 0;
  FramePhase phase = FramePhase::Idle;
};

/// The current engine's clock; raises a null-reference error when there is no engine.
Clock& CurrentClock();

}  // namespace engine
