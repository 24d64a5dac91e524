/*
 * Turns the start side into a range of rows or columns and queues each line as one group, the line
 * at that side first. The two helpers differ only in the axis they step along, and a random side
 * is settled before the switch reads it.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSideWipe.h"

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"
#include "engine/Log.h"

void TransitionOrderSideWipe::OnSetup() {
  TransitionEnumRandomizer::SetIfRandomTransitionStartSide(_startSide);
  switch (_startSide) {
    // With 3 rows this queues 2, 1, 0; -1 is the exclusive end.
    case TransitionStartSide::Top: AddRows(_rows - 1, -1, -1); break;
    case TransitionStartSide::Left: AddColumns(0, _columns, 1); break;
    case TransitionStartSide::Bottom: AddRows(0, _rows, 1); break;
    case TransitionStartSide::Right: AddColumns(_columns - 1, -1, -1); break;
    // Nothing is queued here, so no group would start.
    default: engine::Log::Warning("Start side is unknown, this can happen if you've added more start sides"); break;
  }
}

void TransitionOrderSideWipe::AddRows(int rowStart, int rowEnd, int rowDirection) {
  for (int row = rowStart; row != rowEnd; row += rowDirection) {
    Group group;
    for (int col = 0; col < _columns; ++col) group.push_back(_transitionBlocks[row][col]);
    AddTransitionBlocks(std::move(group));
  }
}

void TransitionOrderSideWipe::AddColumns(int colStart, int colEnd, int colDirection) {
  for (int col = colStart; col != colEnd; col += colDirection) {
    Group group;
    for (int row = 0; row < _rows; ++row) group.push_back(_transitionBlocks[row][col]);
    AddTransitionBlocks(std::move(group));
  }
}
