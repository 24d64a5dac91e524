/*
 * Google Test cases that pin down the numeric behaviour of the engine's scalar helpers, vectors,
 * quaternions, colours, matrices and rectangles. The usual shape is a table of inputs with
 * expected results, walked by a loop that streams the failing input into the message. Rotations
 * and matrices are also checked against a second route to the same answer, such as a product of
 * single-axis turns or a transform done by hand. Comparison helpers return an AssertionResult, so
 * a failure prints the values that differ. The shared tables are constant and random generators
 * are local and seeded, so tests may run in any order.
 */
#include "engine/Color.h"
#include "engine/Mathf.h"
#include "engine/Matrix4x4.h"
#include "engine/Quaternion.h"
#include "engine/Rect.h"
#include "engine/Vector.h"
#include "engine/Vector2Int.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

namespace engine {

// Google Test finds PrintTo by argument-dependent lookup, so these overloads must sit in namespace
// engine itself; inside the unnamed namespace below they would not be found. Being static keeps
// them private to this translation unit.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
static void PrintTo(const Vector3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
// Alpha is printed too, because some expectations turn on it, such as Red + Green having alpha 2.
static void PrintTo(const Color& c, std::ostream* os) {
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace {

// NaN is unequal even to itself, so it serves as an input whose result must be a fixed, ordinary
// value: false from Approximately, INT_MIN from FloorToInt, 0 from Color32.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  // The difference is tested per component against the caller's tolerance, because Vector3's own
  // == has a built-in one.
  const Vector3 d = actual - expected;
  // A NaN component fails <=, so a NaN result is reported as a failure.
  if (Mathf::Abs(d.x) <= tolerance && Mathf::Abs(d.y) <= tolerance && Mathf::Abs(d.z) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  // Prints both vectors in full, so that the component that is off can be read from the message.
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Two quaternions are the same rotation when they move every basis vector alike, whatever their sign.
::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
  // A rotation is linear, so two that agree on the three basis vectors agree on every vector.
  // Comparing the effect also accepts q and -q as equal, which a comparison of components would
  // not.
  for (const Vector3 axis : {Vector3::Right(), Vector3::Up(), Vector3::Forward()}) {
    // Near's failure already holds the two rotated vectors; the axis and both quaternions are
    // appended to that same result.
    if (auto result = Near(a * axis, b * axis, tolerance); !result) {
      return result << " rotating (" << axis.x << ", " << axis.y << ", " << axis.z << ") by (" << a.x << ", " << a.y
                    << ", " << a.z << ", " << a.w << ") and (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                    << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult NearMatrix(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The tolerance is absolute, and a tolerance of 0 asks for identical elements, as the
      // singular matrix check does. The first element that differs, in row order, ends the search.
      if (Mathf::Abs(actual(row, column) - expected(row, column)) > tolerance) {
        return ::testing::AssertionFailure() << "element (" << row << ", " << column << ") is " << actual(row, column)
                                             << ", expected " << expected(row, column);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Reference for Euler, built from turns about one axis. The rightmost factor acts first, so the
// order is z, x, y: for (90, 0, 90), Right goes to Up by the z turn, then to Forward by the x
// turn.
Quaternion AxisProduct(const Vector3& e) {
  return Quaternion::AngleAxis(e.y, Vector3::Up()) * Quaternion::AngleAxis(e.x, Vector3::Right()) *
         Quaternion::AngleAxis(e.z, Vector3::Forward());
}

// Euler triples that cover each axis alone, mixed signs, turns past 360 and both gimbal locks.
const std::vector<Vector3> kEulerTable = {
    {0, 0, 0},       {90, 0, 0},   {0, 90, 0},     {0, 0, 90},        {30, 45, 60},     {-30, 200, 10},
    {89.9f, 10, 20}, {90, 30, 40}, {-90, 30, 40},  {270, 0, 0},       {10, 370, -20},   {45, 135, 225},
    {180, 0, 0},     {0, 180, 0},  {179, -179, 1}, {-89.99f, 5, 300}, {720, -720, 360},
};

// ---------------------------------------------------------------------------------------------

TEST(Mathf, ApproximatelyScalesWithMagnitudeAndHasADenormalFloor) {
  // The expected answer applies to both argument orders.
  struct Case {
    float a, b;
    bool expected;
  };
  // Away from zero the allowed difference grows with the larger magnitude: 1 is accepted at 1e6
  // but 2 is not. Next to zero that share vanishes and a fixed floor takes over, which lies
  // between 7 and 9 times Mathf::Epsilon.
  const Case cases[] = {
      {0.0f, 0.0f, true},
      {-0.0f, 0.0f, true},
      {1.0f, std::nextafter(1.0f, 2.0f), true},
      {1.0f, 1.000001f, true},
      {1.0f, 1.00001f, false},
      {1e6f, 1e6f + 1.0f, true},  // a millionth of a million
      {1e6f, 1e6f + 2.0f, false},
      {0.0f, Mathf::Epsilon, true},
      {0.0f, Mathf::Epsilon * 7.0f, true},
      {0.0f, Mathf::Epsilon * 9.0f, false},
      {0.0f, 1e-40f, false},
      {-1.0f, 1.0f, false},
      {kNaN, kNaN, false},
  };
  for (const Case& c : cases) {
    // The second check swaps the arguments, so a tolerance scaled by only one of them would be
    // caught.
    EXPECT_EQ(Mathf::Approximately(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(Mathf::Approximately(c.b, c.a), c.expected) << c.b << " vs " << c.a;
  }
}

TEST(Mathf, RoundSendsHalvesToTheEvenNeighbour) {
  // Evaluated by the compiler, so Round and RoundToInt must stay constexpr or this test no longer
  // builds.
  static_assert(Mathf::Round(2.5f) == 2.0f && Mathf::RoundToInt(3.5f) == 4);
  // Some inputs defeat the shortcut of adding 0.5 and flooring: 0.49999997 + 0.5 rounds up to 1 in
  // float, and at 8388609 floats are a whole unit apart, so adding 0.5 would move a number that is
  // already whole. 4194304.5 is an exact half whose even neighbour lies below.
  const std::pair<float, float> cases[] = {
      {0.5f, 0.0f},
      {1.5f, 2.0f},
      {2.5f, 2.0f},
      {3.5f, 4.0f},
      {-0.5f, 0.0f},
      {-1.5f, -2.0f},
      {-2.5f, -2.0f},
      {0.49999997f, 0.0f},
      {0.50000006f, 1.0f},
      {3.7f, 4.0f},
      {-3.7f, -4.0f},
      {1e10f, 1e10f},
      {8388609.0f, 8388609.0f},
      {4194304.5f, 4194304.0f},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Mathf::Round(input), expected) << input;
    // 1e10 does not fit an int, and casting it would be undefined behaviour, so that row is
    // checked with Round alone.
    if (Mathf::Abs(expected) < 1e9f) {
      EXPECT_EQ(Mathf::RoundToInt(input), static_cast<int>(expected)) << input;
    }
  }
}

TEST(Mathf, FloorAndCeilToIntGoDownAndUpForNegativesToo) {
  // One input with both results, since floor and ceil differ unless the input is whole.
  struct Case {
    float input;
    int floor, ceil;
  };
  // Negative fractions tell floor from a plain cast: -1.2 truncates to -1 but must floor to -2,
  // and -0.5 floors to -1 while its ceiling is 0.
  const Case cases[] = {{1.2f, 1, 2}, {-1.2f, -2, -1}, {-0.5f, -1, 0}, {-1.0f, -1, -1}, {0.0f, 0, 0}, {7.0f, 7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(Mathf::FloorToInt(c.input), c.floor) << c.input;
    EXPECT_EQ(Mathf::CeilToInt(c.input), c.ceil) << c.input;
  }
  // Input with no int equivalent gives INT_MIN, both for NaN and for 3e9, which is above the
  // largest int, 2147483647.
  EXPECT_EQ(Mathf::FloorToInt(kNaN), INT_MIN);
  EXPECT_EQ(Mathf::RoundToInt(3e9f), INT_MIN);
}

TEST(Mathf, RepeatAndPingPongWrapNegativeInputs) {
  // Both functions share the input columns, so their results can be compared row by row.
  struct Case {
    float t, length, repeat, pingPong;
  };
  // Repeat wraps into [0, length), so -1 in 3 gives 2 and -3 gives 0, not 3. PingPong has a period
  // of twice the length and runs back on the second half: 370 in 360 is 10 past the turning point,
  // hence 350, while 7 in 3 is 1 into the next period, hence 1.
  const Case cases[] = {
      {-1.0f, 3.0f, 2.0f, 1.0f},       {-3.0f, 3.0f, 0.0f, 3.0f}, {7.0f, 3.0f, 1.0f, 1.0f}, {-0.5f, 1.0f, 0.5f, 0.5f},
      {370.0f, 360.0f, 10.0f, 350.0f}, {5.0f, 2.0f, 1.0f, 1.0f},  {4.0f, 2.0f, 0.0f, 0.0f}, {-4.5f, 2.0f, 1.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Mathf::Repeat(c.t, c.length), c.repeat) << c.t << " in " << c.length;
    EXPECT_FLOAT_EQ(Mathf::PingPong(c.t, c.length), c.pingPong) << c.t << " in " << c.length;
    EXPECT_FLOAT_EQ(Mathf::PingPong(-c.t, c.length), c.pingPong) << "bouncing is symmetric about 0";
  }
}

TEST(Mathf, DeltaAngleIsTheShortestSignedTurn) {
  struct Case {
    // Angles are in degrees, and delta is the signed turn that leads from current to target.
    float current, target, delta;
  };
  // Results lie in (-180, 180]: from 0, both 180 and -180 give +180, while 181 gives -179. Whole
  // turns drop out, so -720 to 90 is 90, and 10 to 350 is -20 rather than 340.
  const Case cases[] = {
      {10, 350, -20}, {350, 10, 20},    {0, 180, 180},   {0, -180, 180}, {0, 181, -179},
      {-720, 90, 90}, {1080, -90, -90}, {170, -170, 20}, {45, 45, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(c.current, c.target), c.delta) << c.current << " -> " << c.target;
    // With t at 1 LerpAngle ends at current + delta, which need not be the number passed as
    // target: from 350 to 10 it gives 370.
    EXPECT_FLOAT_EQ(Mathf::LerpAngle(c.current, c.target, 1.0f), c.current + c.delta);
  }
}

TEST(Mathf, InterpolationAndSteppingClampWhereTheirNamesSay) {
  // Lerp limits t to [0, 1], so 1.5 stops at 10 here, where LerpUnclamped carries on to 15.
  EXPECT_EQ(Mathf::Lerp(0, 10, 1.5f), 10);
  EXPECT_EQ(Mathf::Lerp(0, 10, -1), 0);
  EXPECT_EQ(Mathf::LerpUnclamped(0, 10, 1.5f), 15);
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
  // InverseLerp limits its result as well: 25 lies at 1.5 of the way from 10 to 20 but gives 1.
  EXPECT_EQ(Mathf::InverseLerp(10, 20, 25), 1);
  EXPECT_EQ(Mathf::InverseLerp(5, 5, 7), 0) << "an empty range gives 0, not NaN";
  EXPECT_EQ(Mathf::MoveTowards(0, 10, 3), 3);
  // A step longer than the remaining distance lands on the target, and the next check shows that a
  // positive step also moves downwards.
  EXPECT_EQ(Mathf::MoveTowards(0, 2, 3), 2);
  EXPECT_EQ(Mathf::MoveTowards(5, 0, 2), 3);
  // The curve is t * t * (3 - 2t): at 0.25 that is 0.0625 * 2.5 = 0.15625, which scaled to 10
  // gives 1.5625.
  EXPECT_EQ(Mathf::SmoothStep(0, 10, 0.25f), 1.5625f);
  EXPECT_EQ(Mathf::SmoothStep(0, 10, 0.5f), 5);
  EXPECT_EQ(Mathf::SmoothStep(0, 10, 2), 10);
  EXPECT_EQ(Mathf::Clamp(5, 0, 3), 3);
  EXPECT_EQ(Mathf::Clamp(-1.0f, 0.0f, 3.0f), 0.0f);
  // Zero counts as positive, whichever sign bit it carries, so Sign yields 1 for it and not 0.
  EXPECT_EQ(Mathf::Sign(0.0f), 1);
  EXPECT_EQ(Mathf::Sign(-0.0f), 1);
  EXPECT_EQ(Mathf::Sign(-2.0f), -1);
  // -0.0 == 0.0 holds, so only the sign bit can show that Abs cleared it.
  EXPECT_FALSE(std::signbit(Mathf::Abs(-0.0f)));
}

// ---------------------------------------------------------------------------------------------

TEST(Vector, EqualityIsApproximateAndEqualsIsExact) {
  // The differences are about 1e-6 and 1e-4, one on each side of the tolerance of ==. EXPECT_EQ on
  // vectors relies on that ==, so such checks elsewhere also forgive small rounding errors.
  const Vector3 a{1, 2, 3};
  const Vector3 close{1, 2, 3.000001f};
  const Vector3 far{1, 2, 3.0001f};
  EXPECT_TRUE(a == close);
  EXPECT_FALSE(a.Equals(close));
  EXPECT_TRUE(a != far);
  // The extra parentheses keep the commas inside the braces from splitting the macro argument.
  EXPECT_TRUE((Vector2{1, 2} == Vector2{1, 2.000001f}));
  EXPECT_FALSE((Vector2{1, 2}.Equals(Vector2{1, 2.000001f})));
  EXPECT_EQ(Vector2Int{}, (Vector2Int{0, 0}));
}

TEST(Vector, CrossFollowsTheLeftHandedBasis) {
  // The basis vectors follow each other in a cycle: Right, Up, Forward, then Right again. The
  // cross product of two neighbours is the third, and swapping the operands would flip its sign.
  EXPECT_EQ(Vector3::Cross(Vector3::Right(), Vector3::Up()), Vector3::Forward());
  EXPECT_EQ(Vector3::Cross(Vector3::Up(), Vector3::Forward()), Vector3::Right());
  EXPECT_EQ(Vector3::Cross(Vector3::Forward(), Vector3::Right()), Vector3::Up());
  EXPECT_EQ(-Vector3::Forward(), Vector3::Back());
  EXPECT_EQ(Vector3::Left() + Vector3::Down(), -(Vector3::Right() + Vector3::Up()));
}

TEST(Vector, LengthsDirectionsAndSteps) {
  // The 3-4-5 triangle gives length 5, so the components become 3/5 and 4/5.
  EXPECT_EQ((Vector3{3, 4, 0}.Normalized()), (Vector3{0.6f, 0.8f, 0}));
  // Equals is used because == tolerates small differences and might take an unchanged tiny vector
  // for zero.
  EXPECT_TRUE((Vector3{1e-6f, 0, 0}.Normalized().Equals(Vector3::Zero()))) << "too short to have a direction";
  // The difference is (3, 4, 0), of length 5.
  EXPECT_FLOAT_EQ(Vector3::Distance({1, 2, 3}, {4, 6, 3}), 5);
  EXPECT_EQ(Vector3::Scale({1, 2, 3}, {4, 5, 6}), (Vector3{4, 10, 18}));
  EXPECT_EQ(Vector3::MoveTowards({}, {10, 0, 0}, 3), (Vector3{3, 0, 0}));
  EXPECT_EQ(Vector3::MoveTowards({}, {1, 0, 0}, 3), (Vector3{1, 0, 0})) << "no overshoot";
  // t is limited to 1 here, while the unclamped version on the next line doubles the end point.
  EXPECT_EQ(Vector3::Lerp({}, {10, 20, 30}, 2), (Vector3{10, 20, 30}));
  EXPECT_EQ(Vector3::LerpUnclamped({}, {10, 20, 30}, 2), (Vector3{20, 40, 60}));
  EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::Right(), {1, 1, 0}), 45);
  EXPECT_EQ(Vector3::ClampMagnitude({0, 10, 0}, 2), (Vector3{0, 2, 0}));
  // The vector projected on need not be of unit length: the dot product 15 over the squared length
  // 25 is 0.6, and 0.6 * 5 gives 3. ProjectOnPlane returns what is left after that part is taken
  // away.
  EXPECT_EQ(Vector3::Project({2, 3, 4}, {0, 5, 0}), (Vector3{0, 3, 0}));
  EXPECT_EQ(Vector3::ProjectOnPlane({2, 3, 4}, {0, 5, 0}), (Vector3{2, 0, 4}));
  // Only the component along the normal changes sign, so (1, -1, 0) bounces off the ground as (1,
  // 1, 0).
  EXPECT_EQ(Vector3::Reflect({1, -1, 0}, Vector3::Up()), (Vector3{1, 1, 0}));
  EXPECT_FLOAT_EQ((Vector2{3, 4}.Magnitude()), 5);
  EXPECT_EQ(Vector2::Lerp({}, {2, 4}, 0.5f), (Vector2{1, 2}));
  // Widening sets z to 0 and narrowing drops it.
  EXPECT_EQ(static_cast<Vector3>(Vector2{1, 2}), (Vector3{1, 2, 0}));
  EXPECT_EQ(static_cast<Vector2>(Vector3{1, 2, 3}), (Vector2{1, 2}));
}

// ---------------------------------------------------------------------------------------------

TEST(Quaternion, EulerAppliesZThenXThenY) {
  // The results are compared as rotations, since Euler is free to return either sign of the
  // quaternion.
  for (const Vector3& e : kEulerTable) {
    EXPECT_TRUE(SameRotation(Quaternion::Euler(e), AxisProduct(e))) << e.x << ", " << e.y << ", " << e.z;
  }
}

TEST(Quaternion, RotatesBasisVectorsAsTheLeftHandedConventionSays) {
  // Angles are in degrees. Tracing (90, 90, 90) on Right: z takes it to Up, x takes Up to Forward,
  // and y takes Forward back to Right. In the order y, x, z it would end at Left instead.
  struct Case {
    Vector3 euler, input, expected;
  };
  const Case cases[] = {
      {{0, 90, 0}, Vector3::Forward(), Vector3::Right()},
      {{0, 90, 0}, Vector3::Right(), Vector3::Back()},
      {{0, 180, 0}, Vector3::Forward(), Vector3::Back()},
      {{90, 0, 0}, Vector3::Forward(), Vector3::Down()},
      {{90, 0, 0}, Vector3::Up(), Vector3::Forward()},
      {{0, 0, 90}, Vector3::Right(), Vector3::Up()},
      {{0, 0, 90}, Vector3::Up(), Vector3::Left()},
      // Mixed axes tell the order apart: z first, then x, then y.
      {{90, 0, 90}, Vector3::Right(), Vector3::Forward()},
      {{90, 90, 0}, Vector3::Up(), Vector3::Right()},
      {{0, 90, 90}, Vector3::Up(), Vector3::Forward()},
      {{90, 90, 90}, Vector3::Right(), Vector3::Right()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(Quaternion::Euler(c.euler) * c.input, c.expected))
        << "Euler(" << c.euler.x << ", " << c.euler.y << ", " << c.euler.z << ")";
  }
}

TEST(Quaternion, EulerAnglesInvertsEulerOnATable) {
  // Many triples describe one rotation, so the expected result is the one form EulerAngles
  // chooses, not the input. (180, 0, 0) has x out of range and comes back as (0, 180, 180); at x =
  // 90 with y 30 and z 40, the kept y - z is -10, written as 350.
  struct Case {
    Vector3 input, canonical;
  };
  // x comes back in [-90, 90] (wrapped into [0, 360)); at x = +-90 only y -+ z is kept and z is 0.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},        {{30, 45, 60}, {30, 45, 60}},    {{-30, 200, 10}, {330, 200, 10}},
      {{0, -90, 0}, {0, 270, 0}},    {{180, 0, 0}, {0, 180, 180}},    {{90, 30, 40}, {90, 350, 0}},
      {{-90, 30, 40}, {270, 70, 0}}, {{10, 370, -20}, {10, 10, 340}}, {{89.9f, 10, 20}, {89.9f, 10, 20}},
  };
  for (const Case& c : cases) {
    const Vector3 angles = Quaternion::Euler(c.input).EulerAngles();
    // The tolerance is in degrees and wider than elsewhere, because close to x = 90 a tiny error
    // in the quaternion turns into a much larger one in the angles.
    EXPECT_TRUE(Near(angles, c.canonical, 2e-3f)) << c.input.x << ", " << c.input.y << ", " << c.input.z;
  }
  // Here the angles need not match the table, which holds turns past 360; they must be in range
  // and rebuild the same rotation.
  for (const Vector3& e : kEulerTable) {
    const Quaternion q = Quaternion::Euler(e);
    const Vector3 angles = q.EulerAngles();
    for (const float angle : {angles.x, angles.y, angles.z}) {
      EXPECT_GE(angle, 0.0f);
      // The range is half open, so a full turn has to come out as 0 and not as 360.
      EXPECT_LT(angle, 360.0f);
    }
    EXPECT_TRUE(SameRotation(Quaternion::Euler(angles), q)) << e.x << ", " << e.y << ", " << e.z;
  }
}

TEST(Quaternion, EulerAnglesRoundTripsNearTheGimbalLockToo) {
  // The fixed seed repeats the same draws on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20240601);
  std::uniform_real_distribution<float> anyAngle(-720.0f, 720.0f);
  std::uniform_real_distribution<float> nearLock(-0.05f, 0.05f);
  for (int i = 0; i < 4000; ++i) {
    // Even rounds take any x. Odd ones take turns between 90 and -90, each shifted by at most 0.05
    // degrees, so half of the 4000 rounds fall at or beside a gimbal lock.
    const float x = i % 2 == 0 ? anyAngle(random) : (i % 4 == 1 ? 90.0f : -90.0f) + nearLock(random);
    const Quaternion q = Quaternion::Euler(x, anyAngle(random), anyAngle(random));
    // ASSERT stops at the first failure, so one defect does not print thousands of messages.
    ASSERT_TRUE(SameRotation(Quaternion::Euler(q.EulerAngles()), q, 2e-5f)) << "x = " << x;
  }
}

TEST(Quaternion, AngleAxisAgreesWithEulerAboutEachAxis) {
  // Negative angles and turns beyond 180 are included, where the quaternion of the two routes
  // might differ in sign; SameRotation ignores that.
  for (const float angle : {-270.0f, -45.0f, 0.0f, 30.0f, 90.0f, 180.0f, 359.0f}) {
    EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(angle, Vector3::Right()), Quaternion::Euler(angle, 0, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(angle, Vector3::Up()), Quaternion::Euler(0, angle, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(angle, Vector3::Forward()), Quaternion::Euler(0, 0, angle)));
    EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(angle, {0, 5, 0}), Quaternion::Euler(0, angle, 0)))
        << "the axis need not be unit length";
  }
  // A third of a turn about the diagonal moves each axis onto the next: Right to Up, Up to
  // Forward, Forward to Right. Turning the wrong way would give the reverse cycle.
  const Quaternion third = Quaternion::AngleAxis(120, {1, 1, 1});
  EXPECT_TRUE(Near(third * Vector3::Right(), Vector3::Up()));
  EXPECT_TRUE(Near(third * Vector3::Up(), Vector3::Forward()));
  EXPECT_TRUE(Near(third * Vector3::Forward(), Vector3::Right()));
}

TEST(Quaternion, ProductIsAssociativeAndInverseUndoes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(-360.0f, 360.0f);
  std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
  // Captures the generator by reference, so successive calls advance it and a, b and c differ.
  const auto randomRotation = [&] { return Quaternion::Euler(angle(random), angle(random), angle(random)); };
  for (int i = 0; i < 200; ++i) {
    const Quaternion a = randomRotation(), b = randomRotation(), c = randomRotation();
    const Vector3 v{coordinate(random), coordinate(random), coordinate(random)};
    const Quaternion left = (a * b) * c, right = a * (b * c);
    // A dot product of 1, not -1, requires both groupings to give the same sign as well as the
    // same rotation.
    EXPECT_NEAR(Quaternion::Dot(left, right), 1.0f, 1e-5f);
    // Coordinates reach 10 in size, so the absolute tolerance is wider than the default 1e-5.
    EXPECT_TRUE(Near((a * b) * v, a * (b * v), 1e-4f)) << "a * b applies b first";
    EXPECT_TRUE(a * Quaternion::Inverse(a) == Quaternion::Identity());
    EXPECT_TRUE(Near(Quaternion::Inverse(a) * (a * v), v, 1e-4f));
    // Length 2 tells a true inverse from a mere conjugate: the conjugate alone would give a
    // product of (0, 0, 0, 4), and dividing by the squared length 4 brings it to the identity.
    const Quaternion doubled{2 * a.x, 2 * a.y, 2 * a.z, 2 * a.w};
    EXPECT_TRUE(doubled * Quaternion::Inverse(doubled) == Quaternion::Identity()) << "non-unit input";
  }
}

TEST(Quaternion, EqualityIsByDotProductAndSignSensitive) {
  const Quaternion q = Quaternion::Euler(10, 20, 30);
  const Quaternion negated{-q.x, -q.y, -q.z, -q.w};
  // The dot product of unit quaternions is the cosine of half the angle between them. For 0.01
  // degrees it is 1 within float precision, while for 1 degree it is about 0.99996, which already
  // counts as different.
  EXPECT_TRUE(q == Quaternion::Euler(10, 20, 30.01f));
  EXPECT_FALSE(q == Quaternion::Euler(10, 20, 31));
  EXPECT_FALSE(q == negated) << "the same rotation, but not equal under the engine rule";
  // Angle ignores the sign that == respects, and must give exactly 0.
  EXPECT_EQ(Quaternion::Angle(q, negated), 0);
  EXPECT_FALSE(q.Equals(Quaternion::Euler(10, 20, 30.01f)));
  EXPECT_TRUE(Quaternion{}.Equals(Quaternion::Identity()));
}

TEST(Quaternion, SlerpAndLerpTakeTheShorterArc) {
  const Quaternion from = Quaternion::Identity();
  const Quaternion to = Quaternion::Euler(0, 90, 0);
  // The same rotation as `to`, but with a negative dot product against `from`. Interpolating
  // without flipping the sign would go the long way round, through 270 degrees.
  const Quaternion toNegated{-to.x, -to.y, -to.z, -to.w};
  EXPECT_FLOAT_EQ(Quaternion::Angle(from, to), 90);
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(from, to, 0.25f), Quaternion::Euler(0, 22.5f, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(from, toNegated, 0.25f), Quaternion::Euler(0, 22.5f, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(from, to, 2), to));
  // Without the limit on t, twice the 90 degree turn is 180.
  EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(from, to, 2), Quaternion::Euler(0, 180, 0)));
  // Halfway is where Lerp and Slerp meet by symmetry, so the expected angle is exact even though
  // Lerp does not turn at a constant speed in between.
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(from, toNegated, 0.5f), Quaternion::Euler(0, 45, 0)));
  // Equal ends leave an angle of 0 between them, whose sine cannot be divided by, so this covers
  // the special case.
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(to, to, 0.5f), to));
  // The third argument is the largest step in degrees: 30 of the 90 are covered here, and a step
  // of 100 stops at the target.
  EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(from, to, 30), Quaternion::Euler(0, 30, 0)));
  EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(from, to, 100), to));
}

TEST(Quaternion, LookRotationAimsForwardAndKeepsUpInPlane) {
  // The z angle is 0 in each entry, because a forward direction alone carries no roll. A pitch of
  // 89 comes close to the up vector without being parallel to it.
  for (const Vector3& e : {Vector3{0, 0, 0}, Vector3{20, 30, 0}, Vector3{-60, 200, 0}, Vector3{89, 10, 0}}) {
    const Quaternion expected = Quaternion::Euler(e);
    EXPECT_TRUE(SameRotation(Quaternion::LookRotation(expected * Vector3::Forward()), expected))
        << "without roll, looking along a direction is yaw and pitch";
  }
  struct Case {
    // The up argument is a hint: only its part perpendicular to forward counts.
    Vector3 forward, up, expectedUp;
  };
  // For forward (1, 1, 0), removing the parallel part of Up leaves (-0.5, 0.5, 0), which has the
  // direction of (-1, 1, 0). Likewise (0, 5, 5) loses its z part against Forward and leaves Up.
  const Case cases[] = {
      {Vector3::Back(), Vector3::Up(), Vector3::Up()},
      {Vector3::Forward(), Vector3::Right(), Vector3::Right()},
      {{1, 1, 0}, Vector3::Up(), Vector3{-1, 1, 0}.Normalized()},
      {{0, 0, 3}, {0, 5, 5}, Vector3::Up()},
      {Vector3::Up(), Vector3::Up(), Vector3::Back()},  // parallel: the shortest turn from forward
  };
  for (const Case& c : cases) {
    const Quaternion look = Quaternion::LookRotation(c.forward, c.up);
    EXPECT_TRUE(Near(look * Vector3::Forward(), c.forward.Normalized()));
    EXPECT_TRUE(Near(look * Vector3::Up(), c.expectedUp));
  }
  // A zero direction cannot be aimed at, so the result is exactly the identity.
  EXPECT_TRUE(Quaternion::LookRotation(Vector3::Zero()).Equals(Quaternion::Identity()));
}

TEST(Quaternion, FromToRotationTurnsOneDirectionOntoAnother) {
  // The awkward pairs are the opposite ones, whose cross product is zero and names no axis to turn
  // about, and the equal ones, where no turn is needed. Inputs of other lengths show that only
  // direction matters.
  const std::pair<Vector3, Vector3> cases[] = {
      {Vector3::Forward(), Vector3::Right()}, {{1, 2, 3}, {-3, 0, 1}},          {Vector3::Up(), Vector3::Up()},
      {Vector3::Right(), Vector3::Left()},    {Vector3::Up(), Vector3::Down()}, {{0, 0, 2}, {0, 0, -7}},
  };
  for (const auto& [from, to] : cases) {
    EXPECT_TRUE(Near(Quaternion::FromToRotation(from, to) * from.Normalized(), to.Normalized()));
  }
  // The loop would also accept a rotation with an added twist around the target direction.
  // Requiring a total angle of 45 degrees rules that out and holds the function to the shortest
  // turn.
  EXPECT_FLOAT_EQ(Quaternion::Angle(Quaternion::FromToRotation(Vector3::Forward(), {1, 0, 1}), Quaternion::Identity()),
                  45);
}

// ---------------------------------------------------------------------------------------------

TEST(Color, HSVToRGBGivesTheKnownColours) {
  // Hue counts in whole turns, not degrees, so 1/3 is green.
  struct Case {
    float h, s, v;
    Color expected;
  };
  // Hues outside [0, 1) wrap: -1/3 becomes 2/3, blue, and 2.5 becomes 0.5, cyan. With no
  // saturation or no value the hue has no effect. At half saturation red's other channels rise to
  // 1 * (1 - 0.5) = 0.5.
  const Case cases[] = {
      {0.0f, 1, 1, Color::Red()},        {1.0f / 3.0f, 1, 1, Color::Green()}, {2.0f / 3.0f, 1, 1, Color::Blue()},
      {1.0f / 6.0f, 1, 1, {1, 1, 0, 1}}, {0.5f, 1, 1, Color::Cyan()},         {5.0f / 6.0f, 1, 1, Color::Magenta()},
      {1.0f, 1, 1, Color::Red()},        {-1.0f / 3.0f, 1, 1, Color::Blue()}, {2.5f, 1, 1, Color::Cyan()},
      {0.4f, 0, 0.5f, Color::Gray()},    {0.7f, 0.5f, 0, Color::Black()},     {0.0f, 0.5f, 1, {1, 0.5f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Color::HSVToRGB(c.h, c.s, c.v), c.expected) << c.h << ", " << c.s << ", " << c.v;
  }
}

TEST(Color, RGBToHSVRoundTrips) {
  // Starting at -1, which is no valid result, shows any output left unwritten.
  float h = -1, s = -1, v = -1;
  Color::RGBToHSV(Color::Gray(), h, s, v);
  // A grey has no hue of its own, so 0 is the agreed answer.
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0.5f);
  Color::RGBToHSV(Color::Blue(), h, s, v);
  EXPECT_FLOAT_EQ(h, 2.0f / 3.0f);
  // Eleven steps per channel give 1331 colours, including the greys, black, and ties for the
  // largest channel, where the choice of hue sector matters.
  for (int r = 0; r <= 10; ++r) {
    for (int g = 0; g <= 10; ++g) {
      for (int b = 0; b <= 10; ++b) {
        const Color rgb{r / 10.0f, g / 10.0f, b / 10.0f, 1};
        Color::RGBToHSV(rgb, h, s, v);
        ASSERT_GE(h, 0);
        // Hue is half open: red must come out as 0, never as 1.
        ASSERT_LT(h, 1);
        ASSERT_EQ(Color::HSVToRGB(h, s, v), rgb) << r << ", " << g << ", " << b;
      }
    }
  }
}

TEST(Color, Color32RoundsToTheNearestByteAndClamps) {
  // 0.5 scales to 127.5, a half, so it goes to the even 128; 0.998 and 0.999 scale to 254.49 and 254.745.
  const std::pair<float, std::uint8_t> cases[] = {
      {0.0f, 0}, {1.0f, 255},   {0.5f, 128},   {0.2f, 51},         {-0.2f, 0},         {1.7f, 255},
      {kNaN, 0}, {0.998f, 254}, {0.999f, 255}, {1.4f / 255.0f, 1}, {1.6f / 255.0f, 2},
  };
  for (const auto& [component, expected] : cases) {
    // All four channels get the same value, so one comparison shows that each of them rounds and
    // clamps alike.
    const Color32 c32(Color{component, component, component, component});
    EXPECT_EQ(c32, (Color32{expected, expected, expected, expected})) << component;
  }
  // Each byte must survive the trip through float, whatever rounding the division by 255 causes,
  // in red and in alpha.
  for (int byte = 0; byte <= 255; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const Color32 original{b, 0, 255, b};
    ASSERT_EQ(Color32(static_cast<Color>(original)), original) << byte;
  }
  // Equals demands exact floats, so 51 / 255 must give the very same value as 0.2f.
  EXPECT_TRUE(static_cast<Color>(Color32{255, 51, 0, 255}).Equals(Color{1, 0.2f, 0, 1}));
}

TEST(Color, ArithmeticAndLerpActPerComponent) {
  EXPECT_EQ((Color{1, 0, 0}.a), 1) << "alpha defaults to opaque";
  EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), 0.5f), Color::Gray());
  EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), 2), Color::White());
  // Alpha is multiplied like the other channels: 1 * 1 stays 1.
  EXPECT_EQ(Color::Red() * Color::Gray(), (Color{0.5f, 0, 0, 1}));
  // Sums are not limited to 1, so the two opaque alphas add up to 2.
  EXPECT_EQ(Color::Red() + Color::Green(), (Color{1, 1, 0, 2}));
  EXPECT_EQ(Color::White() * 0.5f, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
}

// ---------------------------------------------------------------------------------------------

struct PoseCase {
  // The Euler angles are in degrees; the point is a sample in local space to send through the
  // transform.
  Vector3 translation, euler, scale, point;
};
// The poses are an identity, a plain quarter turn, uneven scales, a mirror with a negative x
// scale, and steep angles with scales from 0.1 to 10. In the second, (0, 0, 1) turns to (1, 0, 0)
// and moves to (2, 2, 3).
const PoseCase kPoses[] = {
    {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}},
    {{1, 2, 3}, {0, 90, 0}, {1, 1, 1}, {0, 0, 1}},
    {{-4, 0.5f, 9}, {30, -45, 70}, {2, 3, 0.5f}, {1, -2, 3}},
    {{0, 0, 0}, {0, 0, 180}, {-1, 1, 1}, {5, 0, 0}},
    {{10, -20, 30}, {89, 1, -89}, {0.1f, 10, 1}, {-7, 8, 0.25f}},
};

TEST(Matrix4x4, TRSMatchesScalingThenRotatingThenTranslatingByHand) {
  for (const PoseCase& c : kPoses) {
    const Quaternion rotation = Quaternion::Euler(c.euler);
    const Matrix4x4 trs = Matrix4x4::TRS(c.translation, rotation, c.scale);
    // Scale comes first, then rotation, then translation; another order would differ once scales
    // are uneven.
    const Vector3 byHand = c.translation + rotation * Vector3::Scale(c.scale, c.point);
    EXPECT_TRUE(Near(trs.MultiplyPoint(c.point), byHand, 1e-4f));
    // For a matrix built from translation, rotation and scale w stays 1, so skipping the division
    // by w gives the same point.
    EXPECT_TRUE(Near(trs.MultiplyPoint3x4(c.point), byHand, 1e-4f));
    // A direction has no position, so the translation must leave no trace in the result.
    EXPECT_TRUE(Near(trs.MultiplyVector(c.point), rotation * Vector3::Scale(c.scale, c.point), 1e-4f));
    EXPECT_TRUE(
        NearMatrix(trs, Matrix4x4::Translate(c.translation) * Matrix4x4::Rotate(rotation) * Matrix4x4::Scale(c.scale)));
  }
  const Matrix4x4 moved = Matrix4x4::Translate({1, 2, 3});
  // Elements are stored at row + 4 * column, so row 0 of column 3 is index 12, while the call
  // operator takes row and column.
  EXPECT_EQ(moved.m[12], 1) << "column-major: the translation is the last column";
  EXPECT_EQ(moved(1, 3), 2);
}

TEST(Matrix4x4, InverseUndoesTheTransform) {
  for (const PoseCase& c : kPoses) {
    const Matrix4x4 trs = Matrix4x4::TRS(c.translation, Quaternion::Euler(c.euler), c.scale);
    const Matrix4x4 inverse = trs.Inverse();
    // Both orders are checked, since each product exercises different rows and columns of the
    // inverse.
    EXPECT_TRUE(NearMatrix(trs * inverse, Matrix4x4::Identity(), 1e-4f));
    EXPECT_TRUE(NearMatrix(inverse * trs, Matrix4x4::Identity(), 1e-4f));
    // The tolerance is wider because undoing a scale of 0.1 multiplies rounding errors by 10.
    EXPECT_TRUE(Near(inverse.MultiplyPoint3x4(trs.MultiplyPoint3x4(c.point)), c.point, 1e-3f));
  }
  // The last row of a perspective matrix is not (0, 0, 0, 1), so an inverse that assumed an affine
  // matrix would fail here.
  const Matrix4x4 projection = Matrix4x4::Perspective(60, 1.5f, 0.3f, 1000);
  EXPECT_TRUE(NearMatrix(projection * projection.Inverse(), Matrix4x4::Identity(), 1e-4f)) << "not affine";
  // A scale of 0 on one axis cannot be undone; the result is then the zero matrix, compared with
  // no tolerance.
  EXPECT_TRUE(NearMatrix(Matrix4x4::Scale({1, 0, 1}).Inverse(), Matrix4x4::Zero(), 0)) << "singular";
  EXPECT_FLOAT_EQ(Matrix4x4::Scale({2, 3, 4}).Determinant(), 24);
  // A rotation keeps volume and handedness, hence a determinant of 1.
  EXPECT_FLOAT_EQ(Matrix4x4::Rotate(Quaternion::Euler(10, 20, 30)).Determinant(), 1);
}

TEST(Matrix4x4, ProductComposesAndTransposeReversesIt) {
  const Matrix4x4 a = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {1, 2, 3});
  const Matrix4x4 b = Matrix4x4::Perspective(45, 1, 1, 10);
  // The camera looks along -z, so this point is 4 units ahead, between the near plane at 1 and the
  // far plane at 10, and its w is not 0.
  const Vector3 p{0.5f, -0.25f, -4};
  EXPECT_TRUE(Near((a * b).MultiplyPoint(p), a.MultiplyPoint(b.MultiplyPoint(p)), 1e-4f)) << "a * b applies b first";
  EXPECT_TRUE(NearMatrix((a * b).Transpose(), b.Transpose() * a.Transpose()));
  // Row 1's x and column 0's y are both the element at (1, 0).
  EXPECT_EQ(a.GetRow(1).x, a.GetColumn(0).y);
}

TEST(Matrix4x4, ProjectionsMapTheViewVolumeOntoTheClipCube) {
  const float fov = 60, aspect = 2, zNear = 0.5f, zFar = 50;
  // Half the field of view is 30 degrees, and its tangent is the half height of the view at
  // distance 1.
  const float halfHeight = std::tan(fov * 0.5f * Mathf::Deg2Rad);
  const Matrix4x4 perspective = Matrix4x4::Perspective(fov, aspect, zNear, zFar);
  for (const float depth : {zNear, zFar}) {
    // The upper right corner of the view at this depth; its size grows with the distance, and
    // ahead of the camera means negative z.
    const Vector3 corner{depth * halfHeight * aspect, depth * halfHeight, -depth};
    // Depth runs from -1 at the near plane to 1 at the far plane.
    const float clipDepth = depth == zNear ? -1.0f : 1.0f;
    EXPECT_TRUE(Near(perspective.MultiplyPoint(corner), {1, 1, clipDepth}, 1e-4f)) << depth;
    // Flipping z and then negating the whole vector leaves z as it was and mirrors x and y, which
    // gives the lower left corner at the same depth.
    EXPECT_TRUE(Near(perspective.MultiplyPoint(-Vector3::Scale(corner, {1, 1, -1})), {-1, -1, clipDepth}, 1e-4f));
  }
  const Matrix4x4 ortho = Matrix4x4::Ortho(-4, 6, -1, 3, 0.1f, 20);
  EXPECT_TRUE(Near(ortho.MultiplyPoint({-4, -1, -0.1f}), {-1, -1, -1}));
  EXPECT_TRUE(Near(ortho.MultiplyPoint({6, 3, -20}), {1, 1, 1}));
  // The middle of the box is x (-4 + 6) / 2 = 1, y (-1 + 3) / 2 = 1 and depth (0.1 + 20) / 2 =
  // 10.05, and it must land on the origin.
  EXPECT_TRUE(Near(ortho.MultiplyPoint({1, 1, -10.05f}), {0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------

TEST(Rect, ContainsIsHalfOpen) {
  // The arguments are x, y, width and height, so both maxima are 5: 1 + 4 and 2 + 3.
  const Rect rect{1, 2, 4, 3};
  EXPECT_EQ(rect.xMax(), 5);
  EXPECT_EQ(rect.yMax(), 5);
  EXPECT_EQ(rect.center(), (Vector2{3, 3.5f}));
  // The minimum edges belong to the rectangle and the maximum edges do not, so a point on the
  // border between two neighbours lies in just one of them.
  const std::pair<Vector2, bool> cases[] = {
      {{1, 2}, true},  {{3, 3}, true},       {{4.999f, 4.999f}, true}, {{5, 3}, false},
      {{3, 5}, false}, {{0.999f, 3}, false}, {{3, 1.999f}, false},
  };
  for (const auto& [point, inside] : cases) {
    EXPECT_EQ(rect.Contains(point), inside) << point.x << ", " << point.y;
  }
  // MinMaxRect takes the two corners instead of a corner and a size.
  EXPECT_EQ(Rect::MinMaxRect(1, 2, 5, 5), rect);
  EXPECT_TRUE(rect.Overlaps({4, 4, 10, 10}));
  EXPECT_FALSE(rect.Overlaps({5, 2, 1, 1})) << "touching edges do not overlap";
}

}  // namespace
}  // namespace engine
