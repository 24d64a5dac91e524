// Resolves a `Random` order setting into one of its enumeration's other members.
#pragma once

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"

/// Each operation replaces a `Random` setting by a uniformly drawn member and leaves others alone.
class LAUNCHER_SHELL_API TransitionEnumRandomizer {
 public:
  /// Draws TopLeft to BottomRight when the corner is `Random`.
  static void SetIfRandomTransitionStartCorner(TransitionStartCorner& startCorner);
  /// Draws Top to Right when the side is `Random`.
  static void SetIfRandomTransitionStartSide(TransitionStartSide& startSide);
  /// Draws Horizontal or Vertical when the direction is `Random`.
  static void SetIfRandomTransitionDirection(TransitionDirection& direction);
  /// Draws Inward or Outward when the direction is `Random`.
  static void SetIfRandomDiamondDirection(DiamondDirection& direction);
  /// Draws Clockwise or CounterClockwise when the direction is `Random`.
  static void SetIfRandomSpiralDirection(SpiralDirection& direction);
};
