#pragma once

#include <cstdint>
#include <vector>

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// The cells whose row + column is odd, then the even ones.
class TransitionOrderCheckerBoard final : public engine::ComponentOf<TransitionOrderCheckerBoard, TransitionOrderBase> {
 private:
  void OnSetup() override;
};
