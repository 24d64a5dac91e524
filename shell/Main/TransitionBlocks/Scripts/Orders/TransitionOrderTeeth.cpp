/*
 * Queues one group per step, in which even lines advance from one end of the grid and odd lines
 * from the other.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderTeeth.h"

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"

void TransitionOrderTeeth::OnSetup() {
  TransitionEnumRandomizer::SetIfRandomTransitionDirection(_direction);
  if (_direction == TransitionDirection::Vertical) {
    for (int i = 0; i < _rows; ++i) {
      Group group;
      // With 3 rows, step 0 takes row 0 in even columns and row 2 in odd ones; at step 1 all meet
      // in row 1.
      for (int c = 0; c < _columns; ++c) group.push_back(_transitionBlocks[c % 2 == 0 ? i : _rows - 1 - i][c]);
      AddTransitionBlocks(std::move(group));
    }
  } else {
    for (int i = 0; i < _columns; ++i) {
      Group group;
      for (int r = 0; r < _rows; ++r) group.push_back(_transitionBlocks[r][r % 2 == 0 ? i : _columns - 1 - i]);
      AddTransitionBlocks(std::move(group));
    }
  }
}
