#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// One group per row or column; alternate lines fill from opposite ends.
class LAUNCHER_SHELL_API TransitionOrderTeeth final
    : public engine::ComponentOf<TransitionOrderTeeth, TransitionOrderBase> {
 public:
  /// Lines run across columns (`Horizontal`) or rows (`Vertical`).
  TransitionDirection _direction = TransitionDirection::Horizontal;

 private:
  void OnSetup() override;
};
