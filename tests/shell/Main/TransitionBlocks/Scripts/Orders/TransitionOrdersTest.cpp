/*
 * Builds grids of transition blocks and checks which blocks each order groups together, in what
 * sequence the groups are queued, and at what progress they start. A grid comes either from
 * BuildGrid or from an instantiated orderer template followed by Setup, which fills the queue.
 * Tests then read the queue as cells, or raise the progress with SetPercent and watch GroupStarted
 * while the queue drains. Cells are written as column and row, with row 0 at the bottom. Further
 * tests cover settings outside their enumerations, grids with no cells, block placement, destroyed
 * blocks and following the camera's zoom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderAllAtOnce.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCheckerBoard.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCornerWipe.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderDiamond.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderLines.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderRandom.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSideWipe.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSpiral.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderTeeth.h"
#include "engine/Random.h"
#include "engine/SortingLayer.h"
#include "shell/Main/TransitionBlocks/TransitionTestSupport.h"

using namespace transition_testing;
using engine::LogType;

class TransitionOrdersTest : public testing_support::EngineTest {};

// With n groups the step is 1/n and the first threshold lies half a step in. Three groups
// therefore start at 1/6, 1/2 and 5/6, so neither end of the progress range is itself a threshold.
TEST_F(TransitionOrdersTest, GroupsStartAtTheirThresholdsInQueueOrder) {
  auto& order = BuildGrid<TransitionOrderSideWipe>(3, 3, [](auto& o) { o._startSide = TransitionStartSide::Right; });
  EXPECT_EQ(QueuedCells(order), (Groups{{{2, 0}, {2, 1}, {2, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {{0, 0}, {0, 1}, {0, 2}}}));
  Groups started;
  // Collects across all the calls below, so the expected numbers are running totals and not groups
  // per call.
  auto watch = order.GroupStarted().Connect([&](const auto& group) { started.push_back(CellsOf(order, group)); });
  // Thresholds 1/6, 1/2, 5/6, as a running sum of the step.
  const std::vector<std::pair<float, std::size_t>> calls{{0.0f, 0}, {0.16f, 0}, {0.17f, 1}, {0.49f, 1},
                                                         {0.5f, 2}, {0.83f, 2}, {0.84f, 3}, {1.0f, 3}};
  // The percentages sit in pairs on both sides of a threshold: 0.16 is below 1/6 and 0.17 above
  // it, 0.83 is below 5/6 and 0.84 above it. The value 0.5 is exactly on the second threshold and
  // must already start its group, so the comparison includes equality.
  for (const auto& [percent, expected] : calls) {
    order.SetPercent(percent);
    EXPECT_EQ(started.size(), expected) << "at " << percent;
  }
  // The wipe enters from the right, so the leftmost column comes last.
  EXPECT_EQ(started.back(), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}}));
}

// Progress may jump over many thresholds in a single call. Nine groups have thresholds from 1/18
// to 17/18, and SetPercent(1) must start them all, still in queue order, rather than one group per
// call.
TEST_F(TransitionOrdersTest, OneCallAtOneStartsEverythingLeftAndZeroStartsNothing) {
  auto& order = BuildGrid<TransitionOrderLines>(3, 3);
  order.SetPercent(0.0f);
  EXPECT_EQ(order.QueuedGroups().size(), 9u);
  std::vector<Cell> started;
  // The first cell stands for the whole group because the lines order queues one block per group.
  auto watch = order.GroupStarted().Connect([&](const auto& group) { started.push_back(CellsOf(order, group)[0]); });
  order.SetPercent(1.0f);
  EXPECT_TRUE(order.QueuedGroups().empty());
  EXPECT_EQ(started.front(), (Cell{0, 2}));
  EXPECT_EQ(started.back(), (Cell{2, 0}));
}

// Rounding is what this guards against: adding up thousands of small steps can push the last
// threshold past 1, and a plain comparison with the progress would then leave the last block
// unstarted. The smaller grid already has 59 * 119 = 7021 blocks.
TEST_F(TransitionOrdersTest, EveryOrderStartsEveryBlockByTheEndOfTheLargestGrids) {
  // 59 x 119 is width 58 on a portrait view. With one block per group (lines, spiral, random) the
  // running sum of thresholds ends just above 1 on both grids.
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  for (const auto& [columns, rows] : {Cell{59, 119}, Cell{61, 137}}) {
    for (const auto& name : TransitionTemplates::OrderNames()) {
      auto& grid = engine::Instantiate(*TransitionTemplates::CreateOrdererTemplate(name));
      auto order = grid.GetComponent<TransitionOrderBase>();
      order->Setup(columns, rows, 1.0f, TransitionType::Out, blockTemplate, {});
      // A set, because an order may queue the same block more than once, as the diamond does.
      // Counting start events would then exceed columns * rows even with a block missing.
      std::set<const TransitionBlock*> started;
      auto watch = order->GroupStarted().Connect([&](const auto& group) {
        for (const auto& block : group) started.insert(block.Get());
      });
      for (int tick = 0; tick < 100; ++tick) order->SetPercent(static_cast<float>(tick) / 100.0f);  // as the controller
      // The loop ends at 0.99, so the groups with thresholds beyond that depend on this closing
      // call.
      order->SetPercent(1.0f);
      EXPECT_TRUE(order->QueuedGroups().empty()) << name << " " << columns << " x " << rows;
      EXPECT_EQ(started.size(), static_cast<std::size_t>(columns * rows)) << name << " " << columns << " x " << rows;
      engine::DestroyImmediate(grid);
      Step();
    }
  }
}

// One group makes the step 1 and its half-step threshold 0.5, so the whole grid starts together
// halfway through and not at the beginning.
TEST_F(TransitionOrdersTest, AllAtOnceStartsEveryBlockAtOneHalf) {
  auto& order = BuildGrid<TransitionOrderAllAtOnce>(3, 3);
  ASSERT_EQ(order.QueuedGroups().size(), 1u);
  EXPECT_EQ(order.QueuedGroups()[0].size(), 9u);
  order.SetPercent(0.49f);
  EXPECT_EQ(order.QueuedGroups().size(), 1u);
  order.SetPercent(0.5f);
  EXPECT_TRUE(order.QueuedGroups().empty());
}

// Cells whose column and row add up to an odd number form the first group, the even ones the
// second. A 1 x 1 grid has just the even cell {0, 0}. If the empty odd group stayed queued, two
// groups would put the thresholds at 1/4 and 3/4, and the block would start at 0.75 instead of
// 0.5.
TEST_F(TransitionOrdersTest, CheckerBoardOddCellsFirstAndEmptyGroupDropped) {
  auto& single = BuildGrid<TransitionOrderCheckerBoard>(1, 1);
  EXPECT_EQ(QueuedCells(single), (Groups{{{0, 0}}}));
  single.SetPercent(0.49f);
  EXPECT_EQ(single.QueuedGroups().size(), 1u);
  single.SetPercent(0.5f);
  EXPECT_TRUE(single.QueuedGroups().empty());

  auto& order = BuildGrid<TransitionOrderCheckerBoard>(3, 3);
  EXPECT_EQ(QueuedCells(order), (Groups{{{0, 1}, {1, 0}, {1, 2}, {2, 1}}, {{0, 0}, {0, 2}, {1, 1}, {2, 0}, {2, 2}}}));
}

// One row of the table below. The grid is built when the row is compared, not when the table is
// filled, so building stays next to the check it belongs to.
struct OrderCase {
  const char* name;
  std::function<TransitionOrderBase&()> build;
  Groups expected;
};

// The comparison is exact: the sequence of groups, the sequence of cells inside a group and
// repeated cells all count. A change that merely reorders the cells of a group fails here too.
TEST_F(TransitionOrdersTest, EachOrderFormsItsGroupsOnAThreeByThreeGrid) {
  // Turns a flat list of cells into groups of one, for the orders that start block by block.
  auto single = [](std::vector<Cell> cells) {
    Groups groups;
    for (const auto& cell : cells) groups.push_back({cell});
    return groups;
  };
  // Groups are rings of equal column plus row distance from the centre {1, 1}. The cells of a ring
  // appear in the sign pattern ++, -+, --, +-, so a cell with one offset of zero shows up twice:
  // {2, 1} and {0, 1} each serve for both signs of the zero row offset. The corners have two
  // nonzero offsets and appear once.
  const Groups diamondOut{
      {{1, 1}}, {{2, 1}, {0, 1}, {0, 1}, {2, 1}, {1, 2}, {1, 2}, {1, 0}, {1, 0}}, {{2, 2}, {0, 2}, {0, 0}, {2, 0}}};
  // In the teeth rows, neighbouring lines run against each other. Vertically, columns 0 and 2
  // climb from the bottom while column 1 descends from the top, so the first group is {0, 0}, {1,
  // 2}, {2, 0} and all three meet in the middle row. Horizontally the same happens with rows 0 and
  // 2 against row 1.
  const std::vector<OrderCase> cases{
      {"teeth vertical",
       [] {
         // A lambda without a declared return type deduces a value, not a reference. std::ref
         // keeps the component itself as the result, and the wrapper then converts to the base
         // class reference that OrderCase::build returns.
         return std::ref(
             BuildGrid<TransitionOrderTeeth>(3, 3, [](auto& o) { o._direction = TransitionDirection::Vertical; }));
       },
       {{{0, 0}, {1, 2}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, 0}, {2, 2}}}},
      {"teeth horizontal",
       [] { return std::ref(BuildGrid<TransitionOrderTeeth>(3, 3)); },
       {{{0, 0}, {2, 1}, {0, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {{2, 0}, {0, 1}, {2, 2}}}},
      {"lines top left horizontal", [] { return std::ref(BuildGrid<TransitionOrderLines>(3, 3)); },
       single({{0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}})},
      {"lines bottom right vertical",
       [] {
         // With the vertical direction each line is a column. Starting at the bottom right, the
         // lines are taken from right to left and each is walked upwards, without turning round at
         // its end.
         return std::ref(BuildGrid<TransitionOrderLines>(3, 3, [](auto& o) {
           o._startCorner = TransitionStartCorner::BottomRight;
           o._direction = TransitionDirection::Vertical;
         }));
       },
       single({{2, 0}, {2, 1}, {2, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}})},
      {"side wipe top",
       [] { return std::ref(BuildGrid<TransitionOrderSideWipe>(3, 3)); },
       {{{0, 2}, {1, 2}, {2, 2}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 0}, {1, 0}, {2, 0}}}},
      {"side wipe left",
       [] {
         return std::ref(
             BuildGrid<TransitionOrderSideWipe>(3, 3, [](auto& o) { o._startSide = TransitionStartSide::Left; }));
       },
       {{{0, 0}, {0, 1}, {0, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {{2, 0}, {2, 1}, {2, 2}}}},
      {"side wipe bottom",
       [] {
         return std::ref(
             BuildGrid<TransitionOrderSideWipe>(3, 3, [](auto& o) { o._startSide = TransitionStartSide::Bottom; }));
       },
       {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, 2}, {2, 2}}}},
      {"corner wipe bottom left",
       [] {
         // A group is one diagonal. From the bottom left, column plus row is constant within it,
         // giving 3 + 3 - 1 = 5 groups of 1, 2, 3, 2 and 1 blocks.
         return std::ref(BuildGrid<TransitionOrderCornerWipe>(
             3, 3, [](auto& o) { o._transitionStartCorner = TransitionStartCorner::BottomLeft; }));
       },
       {{{0, 0}}, {{1, 0}, {0, 1}}, {{2, 0}, {1, 1}, {0, 2}}, {{2, 1}, {1, 2}}, {{2, 2}}}},
      {"corner wipe top left",
       [] { return std::ref(BuildGrid<TransitionOrderCornerWipe>(3, 3)); },
       {{{0, 2}}, {{0, 1}, {1, 2}}, {{0, 0}, {1, 1}, {2, 2}}, {{1, 0}, {2, 1}}, {{2, 0}}}},
      {"corner wipe top right",
       [] {
         return std::ref(BuildGrid<TransitionOrderCornerWipe>(
             3, 3, [](auto& o) { o._transitionStartCorner = TransitionStartCorner::TopRight; }));
       },
       {{{2, 2}}, {{2, 1}, {1, 2}}, {{2, 0}, {1, 1}, {0, 2}}, {{1, 0}, {0, 1}}, {{0, 0}}}},
      {"diamond outward",
       [] {
         return std::ref(
             BuildGrid<TransitionOrderDiamond>(3, 3, [](auto& o) { o._direction = DiamondDirection::Outward; }));
       },
       diamondOut},
      {"diamond inward",
       [] { return std::ref(BuildGrid<TransitionOrderDiamond>(3, 3)); },
       {diamondOut[2], diamondOut[1], diamondOut[0]}},
      {"diamond outward 3 x 1",
       [] {
         // With a single row, the cells above and below the centre {1, 0} fall outside the grid
         // and are left out, while the two side cells still appear twice. The next ring has no
         // cell inside the grid and must not leave an empty group, which would shift the
         // thresholds.
         return std::ref(
             BuildGrid<TransitionOrderDiamond>(3, 1, [](auto& o) { o._direction = DiamondDirection::Outward; }));
       },
       {{{1, 0}}, {{2, 0}, {0, 0}, {0, 0}, {2, 0}}}},
      {"spiral top left clockwise", [] { return std::ref(BuildGrid<TransitionOrderSpiral>(3, 3)); },
       single({{0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}})},
      {"spiral bottom right counter-clockwise",
       [] {
         // Counter-clockwise from the bottom right runs up the right column, left along the top,
         // down the left column and back along the bottom, ending in the centre.
         return std::ref(BuildGrid<TransitionOrderSpiral>(3, 3, [](auto& o) {
           o._spiralDirection = SpiralDirection::CounterClockwise;
           o._transitionStartCorner = TransitionStartCorner::BottomRight;
         }));
       },
       single({{2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}, {1, 1}})},
      {"spiral 1 x 1", [] { return std::ref(BuildGrid<TransitionOrderSpiral>(1, 1)); }, {{{0, 0}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(QueuedCells(c.build()), c.expected) << c.name;
}

// Nine blocks in groups of four give sizes 4, 4 and 1. Those sizes add up to nine, so nine
// distinct cells in the set prove that no block is repeated or missing.
TEST_F(TransitionOrdersTest, RandomGroupsHoldEveryBlockOnceWithTheRemainderLast) {
  // Seeding makes a failing run repeatable. The checks themselves don't depend on which blocks
  // share a group.
  engine::Random::InitState(11);
  auto& order = BuildGrid<TransitionOrderRandom>(3, 3, [](auto& o) { o._blocksPerGroup = 4; });
  const auto groups = QueuedCells(order);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].size(), 4u);
  EXPECT_EQ(groups[1].size(), 4u);
  EXPECT_EQ(groups[2].size(), 1u);
  std::set<Cell> all;
  for (const auto& group : groups) all.insert(group.begin(), group.end());
  EXPECT_EQ(all.size(), 9u);
  // A setting below the range ends too: each block becomes a group of its own.
  auto& zero = BuildGrid<TransitionOrderRandom>(3, 3, [](auto& o) { o._blocksPerGroup = 0; });
  EXPECT_EQ(zero.QueuedGroups().size(), 9u);
}

/// An order's settings that may be Random: set to Random on its template, and whether the instance
/// has resolved every one of them to a real value.
struct RandomSettings {
  std::function<void(engine::SceneObject& prefab)> setRandom;
  std::function<bool(engine::SceneObject& grid)> resolved;
};

// Hides the concrete order type behind functions on scene objects, so settings of different order
// classes fit into one map. Order has to be named at the call, since it can't be deduced from a
// lambda through std::function. Both results dereference GetComponent<Order>(), so a pair may be
// used just with objects that carry that component.
template <typename Order>
RandomSettings SettingsOf(std::function<void(Order&)> setRandom, std::function<bool(const Order&)> resolved) {
  return {[setRandom](engine::SceneObject& prefab) { setRandom(*prefab.GetComponent<Order>()); },
          [resolved](engine::SceneObject& grid) { return resolved(*grid.GetComponent<Order>()); }};
}

// The 5 x 3 grid is wider than it is high, so mixing up columns and rows shows here where a square
// grid would hide it. An unresolved Random setting could still happen to cover the grid, which is
// why resolution is checked separately.
TEST_F(TransitionOrdersTest, EveryOrderCoversAnOddGridAndRandomSettingsAreResolved) {
  // By order name; an order without a row has no setting that may be Random.
  const std::map<std::string, RandomSettings> randomSettings{
      {"Lines", SettingsOf<TransitionOrderLines>(
                    [](auto& o) {
                      o._startCorner = TransitionStartCorner::Random;
                      o._direction = TransitionDirection::Random;
                    },
                    [](const auto& o) {
                      return o._startCorner != TransitionStartCorner::Random &&
                             o._direction != TransitionDirection::Random;
                    })},
      {"Spiral", SettingsOf<TransitionOrderSpiral>(
                     [](auto& o) {
                       o._spiralDirection = SpiralDirection::Random;
                       o._transitionStartCorner = TransitionStartCorner::Random;
                     },
                     [](const auto& o) {
                       return o._spiralDirection != SpiralDirection::Random &&
                              o._transitionStartCorner != TransitionStartCorner::Random;
                     })},
      {"SideWipe",
       SettingsOf<TransitionOrderSideWipe>([](auto& o) { o._startSide = TransitionStartSide::Random; },
                                           [](const auto& o) { return o._startSide != TransitionStartSide::Random; })},
      {"Diamond",
       SettingsOf<TransitionOrderDiamond>([](auto& o) { o._direction = DiamondDirection::Random; },
                                          [](const auto& o) { return o._direction != DiamondDirection::Random; })},
  };
  const auto names = TransitionTemplates::OrderNames();
  // A misspelt key would otherwise go unnoticed: the loop below treats a name it can't find as an
  // order without random settings and would skip its check.
  for (const auto& [name, settings] : randomSettings)
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "no order named " << name;
  // Seeded once, ahead of both loops, so the four runs of an order continue one random sequence
  // and can draw different values.
  engine::Random::InitState(5);
  for (const auto& name : names) {
    const auto settings = randomSettings.find(name);
    for (int run = 0; run < 4; ++run) {
      auto prefab = TransitionTemplates::CreateOrdererTemplate(name);
      ASSERT_TRUE(prefab) << name;
      // Has to happen before Instantiate, because the instance takes its settings from the
      // template.
      if (settings != randomSettings.end()) settings->second.setRandom(*prefab);
      auto& grid = engine::Instantiate(*prefab);
      auto order = grid.GetComponent<TransitionOrderBase>();
      order->Setup(5, 3, 1.0f, TransitionType::In,
                   TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::Fade), {});
      // Collecting into a set folds the cells that the diamond queues twice, leaving 5 * 3 = 15
      // for full coverage.
      std::set<Cell> covered;
      for (const auto& group : QueuedCells(*order)) covered.insert(group.begin(), group.end());
      EXPECT_EQ(covered.size(), 15u) << name;
      if (settings != randomSettings.end()) {
        EXPECT_TRUE(settings->second.resolved(grid)) << name;
      }
    }
  }
  // An order that ends up with an empty queue logs a warning, so a quiet log confirms that no
  // drawn value fell through to an unknown setting.
  EXPECT_TRUE(log.OfType(LogType::Warning).empty());
}

// A value cast into the enumeration from outside its range must neither crash nor start blocks.
// Each of the two orders logs a plain message about the setting, then a warning that the queue is
// empty.
TEST_F(TransitionOrdersTest, SettingsOutsideTheirEnumerationsLogAndQueueNothing) {
  auto& lines =
      BuildGrid<TransitionOrderLines>(3, 3, [](auto& o) { o._startCorner = static_cast<TransitionStartCorner>(7); });
  EXPECT_TRUE(lines.QueuedGroups().empty());
  auto& wipe =
      BuildGrid<TransitionOrderSideWipe>(3, 3, [](auto& o) { o._startSide = static_cast<TransitionStartSide>(-1); });
  EXPECT_TRUE(wipe.QueuedGroups().empty());
  wipe.SetPercent(1.0f);  // nothing queued, nothing started
  // Exactly four entries, two per order: SetPercent on the empty queue adds none of its own.
  EXPECT_EQ(log.Conditions(),
            (std::vector<std::string>{"Unknown start corner for this transition",
                                      "You need to add transition blocks to the _transitionBlocksOrder list",
                                      "Start side is unknown, this can happen if you've added more start sides",
                                      "You need to add transition blocks to the _transitionBlocksOrder list"}));
  EXPECT_EQ(log.entries[0].type, LogType::Log);
  EXPECT_EQ(log.entries[1].type, LogType::Warning);
  // Out-of-range corner and spiral settings fall back to the bottom-right rows of their tables.
  auto& corner = BuildGrid<TransitionOrderCornerWipe>(
      2 + 1, 1, [](auto& o) { o._transitionStartCorner = static_cast<TransitionStartCorner>(9); });
  // On a 3 x 1 grid each diagonal is a single cell, so starting at the bottom right gives three
  // groups from right to left.
  EXPECT_EQ(QueuedCells(corner), (Groups{{{2, 0}}, {{1, 0}}, {{0, 0}}}));
}

TEST_F(TransitionOrdersTest, EveryOrderQueuesNothingOnAGridWithoutColumnsOrRows) {
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  // Both ways of having no cells, since an order that walks columns first and one that walks rows
  // first meet the zero at different loop depths.
  for (const auto& [columns, rows] : {Cell{0, 3}, Cell{3, 0}}) {
    for (const auto& name : TransitionTemplates::OrderNames()) {
      auto& grid = engine::Instantiate(*TransitionTemplates::CreateOrdererTemplate(name));
      auto order = grid.GetComponent<TransitionOrderBase>();
      order->Setup(columns, rows, 1.0f, TransitionType::Out, blockTemplate, {});
      EXPECT_TRUE(order->QueuedGroups().empty()) << name << " " << columns << " x " << rows;
      engine::DestroyImmediate(grid);
    }
  }
}

// At scale 1 the column offset is (3 - 1) / 2 = 1, so columns 0 to 2 land at x = -1, 0 and 1 and
// the single row at y = 0. The z scale is 0, which leaves the blocks flat.
TEST_F(TransitionOrdersTest, BlocksArePlacedEdgeToEdgeAroundTheGridOriginOnTheUiLayer) {
  auto& order = BuildGrid<TransitionOrderAllAtOnce>(3, 1);
  const auto left = order.BlockAt(0, 0);
  EXPECT_EQ(left->GetTransform().LocalPosition(), (engine::Vector3{-1, 0, 0}));
  EXPECT_EQ(order.BlockAt(2, 0)->GetTransform().LocalPosition(), (engine::Vector3{1, 0, 0}));
  EXPECT_EQ(left->GetTransform().LocalScale(), (engine::Vector3{1, 1, 0}));
  EXPECT_EQ(left->GetTransform().Parent(), &order.GetTransform());
  EXPECT_EQ(left->Owner().layer, engine::LayerMask::NameToLayer("UI"));
}

TEST_F(TransitionOrdersTest, BlocksKeepTheirWorldPlacementUnderAGridThatIsMovedTurnedAndScaled) {
  // Each block is placed in the world, then made a child of the grid keeping that placement; the
  // grid works the arithmetic out once, and it must come out as the engine's own re-parenting.
  auto& grid = engine::SceneObject::Create("Grid");
  // Position, tilted rotation and an uneven scale with a negative axis are combined, so a shortcut
  // that holds for a plain grid doesn't pass by luck.
  grid.GetTransform().SetPosition({3, -2, 1});
  grid.GetTransform().SetRotation(engine::Quaternion::Euler(10, 20, 30));
  grid.GetTransform().SetLocalScale({2, 0.5f, -4});
  auto& order = grid.AddComponent<TransitionOrderAllAtOnce>();
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  constexpr float kScale = 0.75f;
  order.Setup(3, 3, kScale, TransitionType::Out, blockTemplate, {});
  for (const Cell& cell : {Cell{0, 0}, Cell{2, 1}, Cell{1, 2}}) {
    auto& expected = engine::SceneObject::Create("expected").GetTransform();
    // The placement is centred on the world origin, not on the grid's own position. For cell {2,
    // 1} it is x = 0.75 * (2 - 1) = 0.75 and y = 0.
    expected.SetPosition(
        {kScale * static_cast<float>(cell.first - 1), kScale * static_cast<float>(cell.second - 1), 0});
    expected.SetLocalScale({kScale, kScale, 0});
    // The second argument keeps the world placement, so the local values are recomputed against
    // the grid. Position and scale must therefore be set before this call.
    expected.SetParent(&grid.GetTransform(), true);
    const engine::Transform& block = order.BlockAt(cell.first, cell.second)->GetTransform();
    EXPECT_EQ(block.Parent(), &grid.GetTransform());
    EXPECT_EQ(block.LocalPosition(), expected.LocalPosition()) << cell.first << ", " << cell.second;
    EXPECT_EQ(block.LocalRotation(), expected.LocalRotation()) << cell.first << ", " << cell.second;
    EXPECT_EQ(block.LocalScale(), expected.LocalScale()) << cell.first << ", " << cell.second;
    engine::DestroyImmediate(expected.Owner());
  }
}

// The queue was formed while the block existed, so its group still refers to it when the threshold
// is passed. The other two blocks must start, and the dead reference must not raise an exception,
// which would show in the log.
TEST_F(TransitionOrdersTest, ADestroyedBlockIsSkippedWhenItsGroupStarts) {
  auto& order = BuildGrid<TransitionOrderAllAtOnce>(3, 1);
  engine::DestroyImmediate(order.BlockAt(1, 0)->Owner());
  Step();
  order.SetPercent(1.0f);
  Step();
  EXPECT_TRUE(order.QueuedGroups().empty());
  EXPECT_TRUE(log.OfType(LogType::Exception).empty());
}

// A larger orthographicSize shows more of the world, so the grid grows in the same proportion to
// go on filling the view.
TEST_F(TransitionOrdersTest, GridFollowsAnOrthographicCameraZoomOnly) {
  auto& camera = MakeCamera();
  auto& grid = engine::SceneObject::Create("Grid");
  auto& order = grid.AddComponent<TransitionOrderAllAtOnce>();
  order.Setup(3, 3, 1.0f, TransitionType::Out,
              TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn), &camera);
  camera.orthographicSize = 10.0f;
  Step();
  EXPECT_EQ(grid.GetTransform().LocalScale(), (engine::Vector3{2, 2, 2}));

  // Perspective at setup: no size recorded, so a later switch to orthographic changes nothing.
  auto& other = engine::SceneObject::Create("Other Grid");
  auto& perspective = other.AddComponent<TransitionOrderAllAtOnce>();
  // The camera must be perspective while Setup runs, because that is when the size is recorded. No
  // Step runs until the flag is set back, so the first grid isn't updated under a perspective
  // camera.
  camera.orthographic = false;
  perspective.Setup(3, 3, 1.0f, TransitionType::Out,
                    TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn), &camera);
  camera.orthographic = true;
  Step();
  EXPECT_EQ(other.GetTransform().LocalScale(), engine::Vector3::One());
  engine::DestroyImmediate(camera);
  Step();  // a destroyed camera leaves the grid as it is
  EXPECT_EQ(grid.GetTransform().LocalScale(), (engine::Vector3{2, 2, 2}));
}
