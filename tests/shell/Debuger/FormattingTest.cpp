/*
 * Pins down the exact text of the console's number, colour, time and composite formats and the
 * small text helpers beside them. Each test compares literal results, chosen mostly at borders
 * such as ties, sign, overflow and malformed input, so a change in rounding shows at once.
 */
#include "Debuger/Formatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Errors.h"

namespace {

using namespace Zelvane::Debuger;

TEST(FormattingTest, ColorToHexClampsAndRoundsHalvesToEven) {
  EXPECT_EQ(ColorToHex({1, 0.92156863f, 0.015686275f, 1}), "FFEB04");
  EXPECT_EQ(ColorToHex({0.3882f, 0.7725f, 1, 1}), "63C5FF");
  EXPECT_EQ(ColorToHex({0.5f, 0.5f, 0.5f, 0}), "808080");  // 127.5 goes to 128; alpha is not written
  // Values outside 0 to 1 are clamped, so -3 gives 00 and 2 gives FF, and a value that is not a
  // number counts as 0.
  EXPECT_EQ(ColorToHex({-3, 2, std::numeric_limits<float>::quiet_NaN(), 1}), "00FF00");
}

// One value with its expected text in each of the three fixed forms.
struct NumberCase {
  double value;
  const char* grouped;
  const char* twoDecimals;
  const char* f0;
};

// A result that rounds to zero loses its sign, so -0.001 gives "0". Only the first form groups
// digits, and the second drops trailing zeros.
TEST(FormattingTest, FixedFormsRoundHalvesAwayFromZero) {
  const NumberCase cases[] = {
      {0, "0", "0", "0"},
      {0.5, "1", "0.5", "1"},
      {2.5, "3", "2.5", "3"},
      {0.125, "0", "0.13", "0"},  // an exact tie at two decimals
      {0.004, "0", "0", "0"},
      {1.005, "1", "1", "1"},  // stored below 1.005, so not a tie
      {999.999, "1,000", "1000", "1000"},
      {1234567.4, "1,234,567", "1234567.4", "1234567"},
      {123456789012345.0, "123,456,789,012,345", "123456789012345", "123456789012345"},
      {-1234.5, "-1,235", "-1234.5", "-1235"},
      {-0.001, "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatGrouped(c.value), c.grouped);
    EXPECT_EQ(FormatUpToTwoDecimals(c.value), c.twoDecimals);
    EXPECT_EQ(FormatF0(c.value), c.f0);
  }
  EXPECT_EQ(FormatF0(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatF0(-std::numeric_limits<double>::infinity()), "-Infinity");
}

// The exponent form starts when the rounded number needs more than seven digits before the point.
// 9999999.5 rounds up to eight digits and so becomes 1E+07. On the small side 0.0001234 is still
// written out, and a tenth of it is not.
TEST(FormattingTest, GeneralFormKeepsSevenSignificantDigits) {
  const std::pair<double, const char*> cases[] = {
      {96, "96"},
      {0, "0"},
      {2.5, "2.5"},
      {static_cast<float>(0.1f), "0.1"},  // the float's extra digits are rounded away
      {1234567, "1234567"},
      {12345675, "1.234568E+07"},
      {12345665, "1.234567E+07"},  // a tie goes away from zero
      {9999999.5, "1E+07"},
      {0.0001234, "0.0001234"},
      {0.00001234, "1.234E-05"},
      {-440.25, "-440.25"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatGeneral(value), text) << value;
}

// Doubled braces stand for a single literal one. An index beyond the arguments is an error, just
// like an unclosed or stray brace.
TEST(FormattingTest, CompositeReplacesPlaceholdersAndRejectsBadFormats) {
  EXPECT_EQ(FormatComposite("Level: {0} [{1}]", {"Boot", "0"}), "Level: Boot [0]");
  EXPECT_EQ(FormatComposite("{1}{0}{{x}}{1}", {"a", "b"}), "ba{x}b");
  for (const char* bad : {"{2}", "{", "}", "{x}", "{0"})
    EXPECT_THROW(FormatComposite(bad, {"a", "b"}), engine::Error) << bad;
}

TEST(FormattingTest, TimeOfDayAndTextHelpers) {
  EXPECT_EQ(FormatTimeOfDay(12, 0, 1), "12:00:01");
  EXPECT_EQ(FormatTimeOfDay(0, 5, 9), "00:05:09");
  // The clock's value varies, so only the length of "hh:mm:ss" can be checked.
  EXPECT_EQ(LocalTimeOfDay().size(), 8u);

  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("清除"), 2u);
  EXPECT_EQ(Utf16Length("🎮"), 2u);             // a surrogate pair
  EXPECT_EQ(Utf16Length("\xff\xe4\xb8"), 3u);  // stray and cut-off bytes count one each

  EXPECT_EQ(ToLowerAscii("Net ASSET"), "net asset");
  EXPECT_TRUE(EqualsIgnoreCase("NET", "net"));
  EXPECT_FALSE(EqualsIgnoreCase("net", "nets"));

  EXPECT_EQ(ParseInt32("2"), 2);
  EXPECT_EQ(ParseInt32(" -1 "), -1);
  EXPECT_EQ(ParseInt32("+9"), 9);
  EXPECT_EQ(ParseInt32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  // 2147483648 is one above the largest value and is refused, not wrapped. Spaces are accepted
  // around a number but not inside it.
  for (const char* bad : {"x", "", "2147483648", "1.5", "+-1", "0x10", "1 2"}) EXPECT_FALSE(ParseInt32(bad)) << bad;
}

}  // namespace
