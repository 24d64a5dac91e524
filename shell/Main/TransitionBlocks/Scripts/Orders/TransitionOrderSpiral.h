#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// One block at a time along the border from the start corner, spiralling inwards.
class LAUNCHER_SHELL_API TransitionOrderSpiral final
    : public engine::ComponentOf<TransitionOrderSpiral, TransitionOrderBase> {
 public:
  /// Turning sense of the walk.
  SpiralDirection _spiralDirection = SpiralDirection::Clockwise;
  /// Corner where the walk starts.
  TransitionStartCorner _transitionStartCorner = TransitionStartCorner::TopLeft;

 private:
  void OnSetup() override;
  void SetStartPositionAndDirection();
  bool Move();
  void Turn();
  void SetVisited(int x, int y);

  int _xDirection = 0;
  int _yDirection = 0;
  int _currentX = 0;
  int _currentY = 0;
  std::vector<std::vector<bool>> _visitedPositions;
};
