/*
 * Queues the whole grid as one group, which comes due at 0.5 of the run.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderAllAtOnce.h"

void TransitionOrderAllAtOnce::OnSetup() {
  Group all;
  for (int row = 0; row < _rows; ++row)
    for (int col = 0; col < _columns; ++col) all.push_back(_transitionBlocks[row][col]);
  AddTransitionBlocks(std::move(all));
}
