#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// The cells whose row + column is odd, then the even ones.
class LAUNCHER_SHELL_API TransitionOrderCheckerBoard final
    : public engine::ComponentOf<TransitionOrderCheckerBoard, TransitionOrderBase> {
 private:
  void OnSetup() override;
};
