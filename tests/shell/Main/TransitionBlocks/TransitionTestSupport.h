// Shared by the transition tests: a main camera like the sample app's, and grids read as cells.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"

namespace transition_testing {

/// (column, row).
using Cell = std::pair<int, int>;
using Groups = std::vector<std::vector<Cell>>;

/// An orthographic main camera of half-height 5 at 16:9.
inline engine::Camera& MakeCamera(bool orthographic = true) {
  auto& camera = engine::SceneObject::Create("Main Camera").AddComponent<engine::Camera>();
  camera.orthographic = orthographic;
  camera.orthographicSize = 5.0f;
  camera.SetAspect(16.0f / 9.0f);
  camera.isMainCamera = true;
  camera.GetTransform().SetPosition({0, 0, -10});
  return camera;
}

/// The cell of each block of a group, looked up in the grid.
inline std::vector<Cell> CellsOf(const TransitionOrderBase& order, const TransitionOrderBase::Group& group) {
  std::vector<Cell> cells;
  for (const auto& block : group) {
    Cell found{-1, -1};
    for (int y = 0; y < order.Rows(); ++y)
      for (int x = 0; x < order.Columns(); ++x)
        if (order.BlockAt(x, y) == block) found = {x, y};
    cells.push_back(found);
  }
  return cells;
}

/// The queued groups of an order, as cells.
inline Groups QueuedCells(const TransitionOrderBase& order) {
  Groups groups;
  for (const auto& group : order.QueuedGroups()) groups.push_back(CellsOf(order, group));
  return groups;
}

/// Builds a columns × rows grid with an order of type `Order`, configured first by `configure`.
template <class Order, class Configure>
Order& BuildGrid(int columns, int rows, Configure configure) {
  auto& grid = engine::SceneObject::Create("Grid");
  auto& order = grid.AddComponent<Order>();
  configure(order);
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  order.Setup(columns, rows, 1.0f, TransitionType::Out, blockTemplate, {});
  return order;
}

template <class Order>
Order& BuildGrid(int columns, int rows) {
  return BuildGrid<Order>(columns, rows, [](Order&) {});
}

}  // namespace transition_testing
