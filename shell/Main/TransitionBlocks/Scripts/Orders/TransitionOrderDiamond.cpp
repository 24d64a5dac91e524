// Diamond: ring k holds the cells at Manhattan distance k from the centre cell, walked as four
// edges from the side tips towards the top and bottom tips; the tips are met by two edges each,
// so they are listed twice. Rings wholly outside the grid come out empty and are dropped.
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderDiamond.h"

#include <algorithm>

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"

void TransitionOrderDiamond::OnSetup() {
  TransitionEnumRandomizer::SetIfRandomDiamondDirection(_direction);
  const int largest = std::max(_columns, _rows);
  for (int k = 0; k < largest; ++k)
    AddTransitionBlocks(MakeDiamond(_direction == DiamondDirection::Outward ? k : largest - 1 - k));
}

TransitionOrderBase::Group TransitionOrderDiamond::MakeDiamond(int size) const {
  Group ring;
  const int cx = _centerXPosition;
  const int cy = _centerYPosition;
  if (size == 0) {
    if (IsPositionInGrid(cx, cy)) ring.push_back(_transitionBlocks[cy][cx]);
    return ring;
  }
  if (size < 0) return ring;
  auto add = [&](int x, int y) {
    if (IsPositionInGrid(x, y)) ring.push_back(_transitionBlocks[y][x]);
  };
  for (int i = 0; i <= size; ++i) {
    add(cx + size - i, cy + i);
    add(cx - size + i, cy + i);
    add(cx - size + i, cy - i);
    add(cx + size - i, cy - i);
  }
  return ring;
}
