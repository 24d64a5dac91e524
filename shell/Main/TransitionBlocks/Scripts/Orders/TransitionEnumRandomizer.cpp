/*
 * Replaces `Random` settings by a drawn member, through one template shared by the public
 * operations.
 */
#include "Main/TransitionBlocks/Scripts/Orders/TransitionEnumRandomizer.h"

#include <string>

#include "engine/Log.h"
#include "engine/Random.h"

namespace {

// Needs an enumeration numbered from 0 without gaps and with `Random` last, so that its value is
// also the number of real members: 4 for a corner, which leaves 0 to 3 to draw.
template <class E>
void SetIfRandom(E& setting) {
  const int random = static_cast<int>(E::Random);
  if (static_cast<int>(setting) != random) return;
  const int drawn = engine::Random::Range(0, random);
  // An out-of-range draw falls back to the first member, so the setting never stays `Random`.
  if (drawn < 0 || drawn >= random) {
    engine::Log::Info("Random number out of bounds " + std::to_string(drawn));
    setting = static_cast<E>(0);
    return;
  }
  setting = static_cast<E>(drawn);
}

}  // namespace

void TransitionEnumRandomizer::SetIfRandomTransitionStartCorner(TransitionStartCorner& startCorner) {
  SetIfRandom(startCorner);
}
void TransitionEnumRandomizer::SetIfRandomTransitionStartSide(TransitionStartSide& startSide) {
  SetIfRandom(startSide);
}
void TransitionEnumRandomizer::SetIfRandomTransitionDirection(TransitionDirection& direction) {
  SetIfRandom(direction);
}
void TransitionEnumRandomizer::SetIfRandomDiamondDirection(DiamondDirection& direction) { SetIfRandom(direction); }
void TransitionEnumRandomizer::SetIfRandomSpiralDirection(SpiralDirection& direction) { SetIfRandom(direction); }
