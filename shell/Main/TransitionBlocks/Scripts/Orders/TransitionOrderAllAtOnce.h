/*
 * An order whose single queued group starts the whole grid once the transition's percent reaches
 * 0.5, half of 1/1.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnums.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

/// Every block in one group.
class LAUNCHER_SHELL_API TransitionOrderAllAtOnce final
    : public engine::ComponentOf<TransitionOrderAllAtOnce, TransitionOrderBase> {
 private:
  void OnSetup() override;
};
