/*
 * Queues every block as a group of its own, so the blocks start one after another. Random settings
 * are resolved first, then the start corner becomes start, end and step values for both axes, and
 * the direction picks the axis the inner loop follows.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderLines.h"

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"
#include "engine/Log.h"

void TransitionOrderLines::OnSetup() {
  // Must come before SetDirectionVariables, which reads the corner chosen here.
  TransitionEnumRandomizer::SetIfRandomTransitionStartCorner(_startCorner);
  TransitionEnumRandomizer::SetIfRandomTransitionDirection(_direction);
  int rowStart = 0, rowEnd = 0, rowDirection = 0, colStart = 0, colEnd = 0, colDirection = 0;
  SetDirectionVariables(rowStart, rowEnd, rowDirection, colStart, colEnd, colDirection);
  if (_direction == TransitionDirection::Horizontal) {
    for (int row = rowStart; row != rowEnd; row += rowDirection)
      for (int col = colStart; col != colEnd; col += colDirection) AddTransitionBlock(_transitionBlocks[row][col]);
  } else {
    for (int col = colStart; col != colEnd; col += colDirection)
      for (int row = rowStart; row != rowEnd; row += rowDirection) AddTransitionBlock(_transitionBlocks[row][col]);
  }
}

void TransitionOrderLines::SetDirectionVariables(int& rowStart, int& rowEnd, int& rowDirection, int& colStart,
                                                 int& colEnd, int& colDirection) const {
  const bool top = _startCorner == TransitionStartCorner::TopLeft || _startCorner == TransitionStartCorner::TopRight;
  const bool left = _startCorner == TransitionStartCorner::TopLeft || _startCorner == TransitionStartCorner::BottomLeft;
  switch (_startCorner) {
    case TransitionStartCorner::TopLeft:
    case TransitionStartCorner::TopRight:
    case TransitionStartCorner::BottomLeft:
    case TransitionStartCorner::BottomRight:
      // Row 0 is the bottom, so a top corner counts down: with 3 rows it visits 2, 1, 0 and stops
      // at -1. The loops compare with !=, so each end is exclusive and the step must lead exactly
      // onto it.
      rowStart = top ? _rows - 1 : 0;
      rowEnd = top ? -1 : _rows;
      rowDirection = top ? -1 : 1;
      colStart = left ? 0 : _columns - 1;
      colEnd = left ? _columns : -1;
      colDirection = left ? 1 : -1;
      break;
    default:
      // All six stay 0, so both loops run zero times.
      engine::Log::Info("Unknown start corner for this transition");
      break;
  }
}
