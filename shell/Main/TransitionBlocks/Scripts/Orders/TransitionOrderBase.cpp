#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"

#include <algorithm>
#include <utility>

#include "engine/Log.h"
#include "engine/SortingLayer.h"

void TransitionOrderBase::Setup(int columns, int rows, float blockScale, TransitionType transitionType,
                                engine::SceneObject& transitionBlockPrefab,
                                engine::Ref<engine::Camera> transitionCamera) {
  // A negative count would leave the orders' line loops without an end.
  _columns = std::max(columns, 0);
  _rows = std::max(rows, 0);
  _blockScale = blockScale;
  _transitionType = transitionType;
  _transitionCamera = std::move(transitionCamera);
  _transform = &GetTransform();
  _centerXPosition = _columns / 2;
  _centerYPosition = _rows / 2;

  _transitionBlocks.assign(static_cast<std::size_t>(_rows),
                           std::vector<engine::Ref<TransitionBlock>>(static_cast<std::size_t>(_columns)));
  // Centre of cell (0, 0), so that the whole grid is centred on the grid object's origin.
  const float half = 0.5f * _blockScale;
  const float xTranslation = half - half * static_cast<float>(_columns);
  const float yTranslation = half - half * static_cast<float>(_rows);
  // What keeping a block's world placement under the grid works out is the same for every block:
  // worked out once here, the grid costs one matrix inverse rather than one per block.
  const engine::Transform& grid = GetTransform();
  _placement.worldToLocal = grid.WorldToLocalMatrix();
  _placement.rotation = engine::Quaternion::Inverse(grid.Rotation()) * engine::Quaternion::Identity();
  const engine::Vector3 gridScale = grid.LossyScale();
  const auto divide = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
  _placement.scale = {divide(_blockScale, gridScale.x), divide(_blockScale, gridScale.y), divide(0.0f, gridScale.z)};
  _placement.layer = engine::LayerMask::NameToLayer("UI");
  for (int row = 0; row < _rows; ++row)
    for (int col = 0; col < _columns; ++col)
      _transitionBlocks[row][col] = CreateTransitionBlock(row, col, xTranslation, yTranslation, transitionBlockPrefab);

  _transitionBlocksOrder.clear();
  OnSetup();
  if (_transitionBlocksOrder.empty()) {
    engine::Log::Warning("You need to add transition blocks to the _transitionBlocksOrder list");
    return;
  }
  _percentPerBlockActivate = 1.0f / static_cast<float>(_transitionBlocksOrder.size());
  _nextTriggerPercent = _percentPerBlockActivate * 0.5f;
  if (_transitionCamera && _transitionCamera->orthographic) _initialCameraSize = _transitionCamera->orthographicSize;
}

engine::Ref<TransitionBlock> TransitionOrderBase::CreateTransitionBlock(int row, int col, float xTranslation,
                                                                        float yTranslation,
                                                                        engine::SceneObject& transitionBlockPrefab) {
  const engine::Vector3 position(_blockScale * static_cast<float>(col) + xTranslation,
                                 _blockScale * static_cast<float>(row) + yTranslation, 0.0f);
  engine::SceneObject& clone = engine::Instantiate(transitionBlockPrefab);
  engine::Transform& transform = clone.GetTransform();
  transform.SetPosition(position);
  transform.SetRotation(engine::Quaternion::Identity());
  transform.SetLocalScale({_blockScale, _blockScale, 0.0f});
  // A child of the grid that keeps its place in the world: what SetParent(grid, true) writes, from
  // the grid's placement worked out once in Setup.
  transform.SetParent(_transform.Get(), false);
  transform.SetLocalPosition(_placement.worldToLocal.MultiplyPoint3x4(position));
  transform.SetLocalRotation(_placement.rotation);
  transform.SetLocalScale(_placement.scale);
  clone.layer = _placement.layer;
  return clone.GetComponent<TransitionBlock>();
}

void TransitionOrderBase::SetPercent(float percent) {
  // The running sum takes a rounding per group: with 5,921 groups or more the last threshold can
  // land just above 1 and never come due, so the end of the run starts whatever is still queued.
  const bool end = percent >= 1.0f;
  while (!_transitionBlocksOrder.empty() && (end || (_nextTriggerPercent <= percent && _nextTriggerPercent < 1.0f))) {
    _nextTriggerPercent += _percentPerBlockActivate;
    Group group = std::move(_transitionBlocksOrder.front());
    _transitionBlocksOrder.pop_front();
    ActivateBlocks(group);
  }
}

void TransitionOrderBase::ActivateBlocks(const Group& blocksToActivate) {
  for (const auto& block : blocksToActivate)
    if (block && block->Owner().IsAlive()) block->StartTransition();
  if (!groupStarted_.Empty()) groupStarted_.Emit(blocksToActivate);
}

void TransitionOrderBase::Update() {
  // No size recorded (nothing queued, or the camera was perspective at setup): the grid keeps
  // its scale rather than collapse to zero or divide by it.
  if (!_transitionCamera || !_transitionCamera->orthographic || !(_initialCameraSize > 0.0f) || !_transform) return;
  _transform->SetLocalScale(engine::Vector3::One() * (_transitionCamera->orthographicSize / _initialCameraSize));
}

engine::Ref<TransitionBlock> TransitionOrderBase::BlockAt(int x, int y) const {
  if (!IsPositionInGrid(x, y) || _transitionBlocks.empty()) return {};
  return _transitionBlocks[y][x];
}

void TransitionOrderBase::AddTransitionBlock(engine::Ref<TransitionBlock> transitionBlock) {
  Group group;  // not Group{block}: GCC 12 warns falsely about the initializer list's storage
  group.push_back(std::move(transitionBlock));
  AddTransitionBlocks(std::move(group));
}

void TransitionOrderBase::AddTransitionBlocks(Group transitionBlocks) {
  if (!transitionBlocks.empty()) _transitionBlocksOrder.push_back(std::move(transitionBlocks));
}
