#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// Random groups of `_blocksPerGroup` blocks.
class LAUNCHER_SHELL_API TransitionOrderRandom final
    : public engine::ComponentOf<TransitionOrderRandom, TransitionOrderBase> {
 public:
  /// Blocks per group (1 to 50); values below 1 count as 1.
  std::int32_t _blocksPerGroup = 1;

 private:
  void OnSetup() override;
};
