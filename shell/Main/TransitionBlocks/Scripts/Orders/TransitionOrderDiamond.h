#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// Rings of equal Manhattan distance around the centre cell.
class LAUNCHER_SHELL_API TransitionOrderDiamond
    : public engine::ComponentOf<TransitionOrderDiamond, TransitionOrderBase> {
 public:
  /// From the centre out or from the edges in.
  DiamondDirection _direction = DiamondDirection::Inward;

 protected:
  /// The ring of cells at Manhattan distance `size` from the centre; tips are listed twice.
  Group MakeDiamond(int size) const;

 private:
  void OnSetup() override;
};
