/*
 * Sweeps a diagonal across the grid, queuing one group per diagonal that holds cells.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// Diagonals moving away from the start corner.
class LAUNCHER_SHELL_API TransitionOrderCornerWipe final
    : public engine::ComponentOf<TransitionOrderCornerWipe, TransitionOrderBase> {
 public:
  /// Corner where the wipe starts.
  TransitionStartCorner _transitionStartCorner = TransitionStartCorner::TopLeft;

 private:
  void OnSetup() override;
  // Both ends are exclusive and tested with !=, so stepping by the direction must land exactly on
  // them.
  void AddBlocksFromCorner(int colStart, int colEnd, int colDirection, int rowStart, int rowEnd, int rowDirection);
};
