/*
 * Checks the random generator from fixed seeds, so a failing draw can be repeated. The generator's
 * state is static and shared, which is why each test calls InitState before it draws.
 */
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <set>

using engine::Random;

TEST(RandomTest, EqualSeedsRepeatTheSequence) {
  Random::InitState(42);
  const int a = Random::Range(0, 1000);
  const float b = Random::Value();
  Random::InitState(42);
  EXPECT_EQ(Random::Range(0, 1000), a);
  EXPECT_EQ(Random::Value(), b);
}

TEST(RandomTest, IntegerRangeExcludesMaxAndReachesEveryValue) {
  Random::InitState(7);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int value = Random::Range(-2, 3);
    ASSERT_GE(value, -2);
    ASSERT_LT(value, 3);
    seen.insert(value);
  }
  // The half-open range [-2, 3) holds -2, -1, 0, 1 and 2, so five distinct values mean none was
  // missed.
  EXPECT_EQ(seen.size(), 5u);
  // An empty or reversed range gives back its first argument.
  EXPECT_EQ(Random::Range(4, 4), 4);
  EXPECT_EQ(Random::Range(5, 1), 5);
  // The full int span does not overflow.
  for (int i = 0; i < 100; ++i) (void)Random::Range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

TEST(RandomTest, FloatRangeAndHsvColourStayInTheirBounds) {
  Random::InitState(3);
  for (int i = 0; i < 2000; ++i) {
    const float f = Random::Range(0.5f, 0.7f);
    ASSERT_GE(f, 0.5f);
    ASSERT_LE(f, 0.7f);
    const engine::Color c = Random::ColorHSV(0, 1, 0.5f, 0.7f, 0.7f, 0.8f);
    float h, s, v;
    engine::Color::RGBToHSV(c, h, s, v);
    // Going through RGB and back costs some precision, hence the slack of 1e-5.
    ASSERT_GE(v, 0.7f - 1e-5f);
    ASSERT_LE(v, 0.8f + 1e-5f);
    ASSERT_GE(s, 0.5f - 1e-5f);
    ASSERT_LE(s, 0.7f + 1e-5f);
    ASSERT_EQ(c.a, 1.0f);
  }
}
