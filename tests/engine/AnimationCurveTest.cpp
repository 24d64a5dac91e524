/*
 * Checks the keyframe curve through its public calls: evaluation outside, on and between keys,
 * insertion of keys, and independence of copies. Expected values are worked out from the cubic
 * Hermite formula; exact comparison is used where a key's value must come back unchanged, and a
 * tolerance where arithmetic is involved.
 */
#include "engine/AnimationCurve.h"

#include <gtest/gtest.h>

#include <limits>

using engine::AnimationCurve;
using engine::Keyframe;

TEST(AnimationCurveTest, ClampsOutsideTheKeysAndIsZeroWithout) {
  const AnimationCurve curve({Keyframe(0.2f, 3.0f), Keyframe(0.8f, 7.0f)});
  EXPECT_EQ(curve.Evaluate(-5.0f), 3.0f);
  EXPECT_EQ(curve.Evaluate(0.2f), 3.0f);
  EXPECT_EQ(curve.Evaluate(0.8f), 7.0f);
  EXPECT_EQ(curve.Evaluate(9.0f), 7.0f);
  EXPECT_EQ(AnimationCurve().Evaluate(0.5f), 0.0f);
  // A single key has no segment to interpolate, so its value holds at every time, here before the
  // key.
  EXPECT_EQ(AnimationCurve({Keyframe(0.5f, 4.0f)}).Evaluate(0.0f), 4.0f);
}

TEST(AnimationCurveTest, HermiteSegmentsFollowTheTangents) {
  // Linear keys give the straight line; flat tangents give the smoothstep shape.
  const AnimationCurve line = AnimationCurve::Linear(0.0f, 0.0f, 2.0f, 4.0f);
  EXPECT_NEAR(line.Evaluate(0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(line.Evaluate(1.5f), 3.0f, 1e-6f);
  const AnimationCurve ease = AnimationCurve::EaseInOut(0.0f, 0.0f, 1.0f, 1.0f);
  // Smoothstep is 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625.
  EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-6f);
  EXPECT_NEAR(ease.Evaluate(0.5f), 0.5f, 1e-6f);
  // Three keys: the middle one is passed exactly, and the segment after it uses its out-tangent.
  const AnimationCurve hump({Keyframe(0, 0, 0, 0), Keyframe(0.5f, 1, 0, -4), Keyframe(1, 0, 0, 0)});
  EXPECT_EQ(hump.Evaluate(0.5f), 1.0f);
  // Halfway through a segment 0.5 long, the start value weighs 0.5 and the out-tangent 0.125 times
  // the length: 0.5 - 0.25 = 0.25.
  EXPECT_NEAR(hump.Evaluate(0.75f), 0.5f * 1 + 0.125f * 0.5f * -4, 1e-6f);
}

// An infinite tangent put through the Hermite formula would not give a finite value, so the
// segment becomes a step that jumps exactly at the later key.
TEST(AnimationCurveTest, InfiniteTangentHoldsTheEarlierValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const AnimationCurve step({Keyframe(0, 1, 0, inf), Keyframe(1, 5, 0, 0)});
  EXPECT_EQ(step.Evaluate(0.99f), 1.0f);
  EXPECT_EQ(step.Evaluate(1.0f), 5.0f);
}

TEST(AnimationCurveTest, AddKeyKeepsOrderAndRefusesADuplicateTime) {
  AnimationCurve curve;
  EXPECT_EQ(curve.AddKey(Keyframe(1, 1)), 0);
  // The result is the index where the key landed: time 0 sorts before time 1, so it is 0 again. A
  // refused key gives -1 and leaves the length at 2.
  EXPECT_EQ(curve.AddKey(Keyframe(0, 0)), 0);
  EXPECT_EQ(curve.AddKey(Keyframe(1, 9)), -1);
  ASSERT_EQ(curve.Length(), 2);
  EXPECT_EQ(curve.Keys()[1].time, 1.0f);
}

TEST(AnimationCurveTest, ACopyKeepsItsValuesWhenTheOriginalChanges) {
  AnimationCurve original = AnimationCurve::Linear(0, 0, 1, 1);
  const AnimationCurve copy = original;
  original.AddKey(Keyframe(0.5f, 10));
  EXPECT_FLOAT_EQ(copy.Evaluate(0.5f), 0.5f);
  EXPECT_EQ(copy.Length(), 2);
  // The new key passes through 10 at 0.5, while the copy still reads 0.5 there.
  EXPECT_GT(original.Evaluate(0.5f), 9.0f);
  EXPECT_EQ(original.Length(), 3);
}
