/*
 * Draws blocks from a pool of the whole grid without putting them back, so each block lands in
 * exactly one group. The last group takes what is left: 10 blocks in fours give 4, 4 and 2.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderRandom.h"

#include <algorithm>

#include "engine/Random.h"

void TransitionOrderRandom::OnSetup() {
  Group pool;
  for (int row = 0; row < _rows; ++row)
    for (int col = 0; col < _columns; ++col) pool.push_back(_transitionBlocks[row][col]);
  // Below 1 no block would ever leave the pool; such a setting counts as 1.
  const int blocksPerGroup = std::max(1, _blocksPerGroup);
  while (!pool.empty()) {
    Group group;
    for (int i = 0; i < blocksPerGroup && !pool.empty(); ++i) {
      const int index = engine::Random::Range(0, static_cast<int>(pool.size()));
      group.push_back(pool[index]);
      pool.erase(pool.begin() + index);
    }
    AddTransitionBlocks(std::move(group));
  }
}
