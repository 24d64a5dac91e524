#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// One group per row or column, from the start side.
class LAUNCHER_SHELL_API TransitionOrderSideWipe final
    : public engine::ComponentOf<TransitionOrderSideWipe, TransitionOrderBase> {
 public:
  /// Side of the first line.
  TransitionStartSide _startSide = TransitionStartSide::Top;

 private:
  void OnSetup() override;
  void AddRows(int rowStart, int rowEnd, int rowDirection);
  void AddColumns(int colStart, int colEnd, int colDirection);
};
