// The grid object's component: builds the grid of blocks, queues them in groups in the order a
// concrete order decides, and starts the groups at evenly spaced percentages of the transition.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"
#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/Signal.h"

/// Base of every transition order. Cell (x, y) is column x from the left, row y from the bottom.
class LAUNCHER_SHELL_API TransitionOrderBase : public engine::Component {
 public:
  /// A group of blocks that start together.
  using Group = std::vector<engine::Ref<TransitionBlock>>;

  TransitionOrderBase() = default;
  /// Copies the order's settings; a copy has no grid until `Setup`.
  TransitionOrderBase(const TransitionOrderBase& other) : engine::Component(other) {}

  /// Builds a columns × rows grid of clones of the block template and lets the order queue them.
  void Setup(int columns, int rows, float blockScale, TransitionType transitionType,
             engine::SceneObject& transitionBlockPrefab, engine::Ref<engine::Camera> transitionCamera);
  /// Starts every queued group whose threshold `percent` has reached; 1 (the end) starts them all.
  void SetPercent(float percent);
  /// Follows an orthographic camera's zoom.
  void Update() override;

  /// The block of cell (x, y), or none outside the grid.
  engine::Ref<TransitionBlock> BlockAt(int x, int y) const;
  int Columns() const noexcept { return _columns; }
  int Rows() const noexcept { return _rows; }
  /// Side of one block in the grid object's units.
  float BlockScale() const noexcept { return _blockScale; }
  /// The groups not started yet, in the order they will start.
  const std::deque<Group>& QueuedGroups() const noexcept { return _transitionBlocksOrder; }
  /// Told of every group as it starts (for tools that watch a transition).
  engine::Sink<const Group&> GroupStarted() { return groupStarted_.GetSink(); }

 protected:
  /// Fills the queue; each order arranges the blocks its own way.
  virtual void OnSetup() = 0;
  /// Enqueues a group of exactly this block.
  void AddTransitionBlock(engine::Ref<TransitionBlock> transitionBlock);
  /// Enqueues the blocks as one group, unless there are none.
  void AddTransitionBlocks(Group transitionBlocks);
  /// 0 <= x < columns and 0 <= y < rows.
  bool IsPositionInGrid(int x, int y) const noexcept { return x >= 0 && x < _columns && y >= 0 && y < _rows; }

  int _columns = 0;
  int _rows = 0;
  float _blockScale = 0.0f;
  /// The grid, [row][column].
  std::vector<std::vector<engine::Ref<TransitionBlock>>> _transitionBlocks;
  TransitionType _transitionType = TransitionType::In;
  int _centerXPosition = 0;
  int _centerYPosition = 0;

 private:
  engine::Ref<TransitionBlock> CreateTransitionBlock(int row, int col, float xTranslation, float yTranslation,
                                                     engine::SceneObject& transitionBlockPrefab);
  void ActivateBlocks(const Group& blocksToActivate);

  /// Where a block goes under the grid, the same for every block of one Setup.
  struct Placement {
    engine::Matrix4x4 worldToLocal;
    engine::Quaternion rotation;
    engine::Vector3 scale;
    int layer = 0;
  };
  Placement _placement;
  std::deque<Group> _transitionBlocksOrder;
  float _percentPerBlockActivate = 0.0f;
  float _nextTriggerPercent = 0.0f;
  engine::Ref<engine::Transform> _transform;
  float _initialCameraSize = 0.0f;
  engine::Ref<engine::Camera> _transitionCamera;
  engine::Signal<const Group&> groupStarted_;
};
