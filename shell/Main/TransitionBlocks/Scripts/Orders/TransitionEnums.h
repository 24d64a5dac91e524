// Settings of the orders; each `Random` member is drawn anew for every transition.
#pragma once

#include <cstdint>

/// Corner where an order starts.
enum class TransitionStartCorner : std::int32_t {
  TopLeft = 0,
  TopRight = 1,
  BottomLeft = 2,
  BottomRight = 3,
  Random = 4
};
/// Side where a wipe starts.
enum class TransitionStartSide : std::int32_t { Top = 0, Left = 1, Bottom = 2, Right = 3, Random = 4 };
/// Whether lines run across rows or down columns.
enum class TransitionDirection : std::int32_t { Horizontal = 0, Vertical = 1, Random = 2 };
/// Whether the diamond's rings grow from the centre or close in on it.
enum class DiamondDirection : std::int32_t { Inward = 0, Outward = 1, Random = 2 };
/// Turning sense of the spiral.
enum class SpiralDirection : std::int32_t { Clockwise = 0, CounterClockwise = 1, Random = 2 };
