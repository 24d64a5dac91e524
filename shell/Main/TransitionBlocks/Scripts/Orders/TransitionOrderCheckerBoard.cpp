/*
 * Splits the grid by the parity of row + column and queues it as two groups at most.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCheckerBoard.h"

void TransitionOrderCheckerBoard::OnSetup() {
  Group odd;
  Group even;
  for (int col = 0; col < _columns; ++col)
    for (int row = 0; row < _rows; ++row) ((row + col) % 2 != 0 ? odd : even).push_back(_transitionBlocks[row][col]);
  AddTransitionBlocks(std::move(odd));
  AddTransitionBlocks(std::move(even));
}
