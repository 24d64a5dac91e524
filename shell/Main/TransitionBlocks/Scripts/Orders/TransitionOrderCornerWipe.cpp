// Corner wipe: each group is one diagonal, x + y = d from the left-bottom or right-top corners, or
// x - y = d from the other two, listed from the bottom row up. The sweep of d reaches beyond the
// grid on purpose; the diagonals that miss it are empty and dropped, so the k-th group left holds
// the cells at Manhattan distance k from the start corner.
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCornerWipe.h"

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"

void TransitionOrderCornerWipe::OnSetup() {
  TransitionEnumRandomizer::SetIfRandomTransitionStartCorner(_transitionStartCorner);
  const int span = _columns + _rows;
  switch (_transitionStartCorner) {
    case TransitionStartCorner::TopLeft: AddBlocksFromCorner(-span, span, 1, 0, _rows, 1); break;
    case TransitionStartCorner::TopRight: AddBlocksFromCorner(span, -1, -1, 0, _rows, 1); break;
    case TransitionStartCorner::BottomLeft: AddBlocksFromCorner(0, span, 1, 0, _rows, 1); break;
    default: AddBlocksFromCorner(span, -span, -1, 0, _rows, 1); break;  // BottomRight and anything else
  }
}

void TransitionOrderCornerWipe::AddBlocksFromCorner(int colStart, int colEnd, int colDirection, int rowStart,
                                                    int rowEnd, int rowDirection) {
  if (colStart == colEnd) return;
  const bool sumDiagonal = _transitionStartCorner == TransitionStartCorner::TopRight ||
                           _transitionStartCorner == TransitionStartCorner::BottomLeft;
  for (int d = colStart; d != colEnd; d += colDirection) {
    Group group;
    for (int y = rowStart; y != rowEnd; y += rowDirection) {
      const int x = sumDiagonal ? d - y : d + y;
      if (IsPositionInGrid(x, y)) group.push_back(_transitionBlocks[y][x]);
    }
    AddTransitionBlocks(std::move(group));
  }
}
