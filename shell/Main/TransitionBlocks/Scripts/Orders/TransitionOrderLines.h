#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// One block per group, line by line from the start corner, like a typewriter.
class LAUNCHER_SHELL_API TransitionOrderLines final
    : public engine::ComponentOf<TransitionOrderLines, TransitionOrderBase> {
 public:
  /// Corner of the first block.
  TransitionStartCorner _startCorner = TransitionStartCorner::TopLeft;
  /// Along rows (`Horizontal`) or along columns (`Vertical`).
  TransitionDirection _direction = TransitionDirection::Horizontal;

 private:
  void OnSetup() override;
  void SetDirectionVariables(int& rowStart, int& rowEnd, int& rowDirection, int& colStart, int& colEnd,
                             int& colDirection) const;
};
