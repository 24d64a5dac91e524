// Spiral: a walk along the border from the start corner that turns whenever the next cell is
// outside the grid or already walked, so it spirals inwards and visits every cell once.
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSpiral.h"

#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"

void TransitionOrderSpiral::OnSetup() {
  TransitionEnumRandomizer::SetIfRandomSpiralDirection(_spiralDirection);
  TransitionEnumRandomizer::SetIfRandomTransitionStartCorner(_transitionStartCorner);
  if (_columns <= 0 || _rows <= 0) return;  // no cell to start on
  _visitedPositions.assign(static_cast<std::size_t>(_rows), std::vector<bool>(static_cast<std::size_t>(_columns)));
  SetStartPositionAndDirection();
  while (true) {
    AddTransitionBlock(_transitionBlocks[_currentY][_currentX]);
    if (Move()) continue;
    Turn();
    if (!Move()) break;
  }
}

void TransitionOrderSpiral::SetStartPositionAndDirection() {
  const bool clockwise = _spiralDirection == SpiralDirection::Clockwise;
  switch (_transitionStartCorner) {
    case TransitionStartCorner::TopLeft:
      _currentX = 0;
      _currentY = _rows - 1;
      _xDirection = clockwise ? 1 : 0;
      _yDirection = clockwise ? 0 : -1;
      break;
    case TransitionStartCorner::TopRight:
      _currentX = _columns - 1;
      _currentY = _rows - 1;
      _xDirection = clockwise ? 0 : -1;
      _yDirection = clockwise ? -1 : 0;
      break;
    case TransitionStartCorner::BottomLeft:
      _currentX = 0;
      _currentY = 0;
      _xDirection = clockwise ? 0 : 1;
      _yDirection = clockwise ? 1 : 0;
      break;
    default:  // BottomRight and anything else
      _currentX = _columns - 1;
      _currentY = 0;
      _xDirection = clockwise ? -1 : 0;
      _yDirection = clockwise ? 0 : 1;
      break;
  }
  SetVisited(_currentX, _currentY);
}

bool TransitionOrderSpiral::Move() {
  const int x = _currentX + _xDirection;
  const int y = _currentY + _yDirection;
  if (!IsPositionInGrid(x, y) || _visitedPositions[y][x]) return false;
  _currentX = x;
  _currentY = y;
  SetVisited(x, y);
  return true;
}

void TransitionOrderSpiral::Turn() {
  const bool clockwise = _spiralDirection == SpiralDirection::Clockwise;
  int x = 0;
  int y = 0;
  if (_xDirection == 1 && _yDirection == 0) {  // right
    y = clockwise ? -1 : 1;
  } else if (_xDirection == 0 && _yDirection == -1) {  // down
    x = clockwise ? -1 : 1;
  } else if (_xDirection == 0 && _yDirection == 1) {  // up
    x = clockwise ? 1 : -1;
  } else {  // left, or anything else
    y = clockwise ? 1 : -1;
  }
  _xDirection = x;
  _yDirection = y;
}

void TransitionOrderSpiral::SetVisited(int x, int y) { _visitedPositions[y][x] = true; }
