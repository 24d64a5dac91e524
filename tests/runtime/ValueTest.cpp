/*
 * Checks how a Value gets its type, how text is parsed into one and how one is written as text.
 * ParseValue takes the wanted type and returns no value when the text does not fit it as a whole;
 * ToText goes the other way. The last test joins the two: what ToText writes, ParseValue must read
 * back as an equal Value of the same type.
 */
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace runtime {
namespace {

TEST(ValueTest, ConstructorsPickTheTypeTheArgumentSpells) {
  EXPECT_EQ(Value().Type(), TypeCode::Void);
  EXPECT_EQ(Value(true).Type(), TypeCode::Bool);
  EXPECT_EQ(Value(7).Type(), TypeCode::Int32);
  EXPECT_EQ(Value(std::int64_t{7}).Type(), TypeCode::Int64);
  EXPECT_EQ(Value(7u).Type(), TypeCode::UInt32);
  EXPECT_EQ(Value(1.5f).Type(), TypeCode::Float);
  EXPECT_EQ(Value(1.5).Type(), TypeCode::Double);
  // A literal must become a string, never a bool through pointer conversion.
  EXPECT_EQ(Value("text").Type(), TypeCode::String);
  EXPECT_EQ(Value(std::string_view("text")), Value(std::string("text")));
}

// One text read as one type; nullopt means that the text must be refused.
struct ParseCase {
  TypeCode type;
  std::string text;
  std::optional<Value> expected;
};

TEST(ValueTest, ParseValueAcceptsExactlyTheTextsOfEachType) {
  // Numbers are tried at their limits and one past them. A leading plus is allowed, but not a
  // second sign after it, and spaces are refused. 1e39 is beyond the largest float, about 3.4e38.
  // Empty text is a valid string but no bool, int32 or void.
  const std::vector<ParseCase> cases = {
      {TypeCode::Bool, "true", Value(true)},
      {TypeCode::Bool, "FaLsE", Value(false)},
      {TypeCode::Bool, "1", std::nullopt},
      {TypeCode::Bool, "truex", std::nullopt},
      {TypeCode::Bool, "", std::nullopt},
      {TypeCode::Int32, "2147483647", Value(std::numeric_limits<std::int32_t>::max())},
      {TypeCode::Int32, "-2147483648", Value(std::numeric_limits<std::int32_t>::min())},
      {TypeCode::Int32, "+5", Value(5)},
      {TypeCode::Int32, "2147483648", std::nullopt},
      {TypeCode::Int32, "+-5", std::nullopt},
      {TypeCode::Int32, "+", std::nullopt},
      {TypeCode::Int32, " 5", std::nullopt},
      {TypeCode::Int32, "5 ", std::nullopt},
      {TypeCode::Int32, "0x10", std::nullopt},
      {TypeCode::Int32, "1.0", std::nullopt},
      {TypeCode::Int32, "", std::nullopt},
      {TypeCode::Int64, "-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {TypeCode::Int64, "9223372036854775808", std::nullopt},
      {TypeCode::UInt32, "4294967295", Value(std::numeric_limits<std::uint32_t>::max())},
      {TypeCode::UInt32, "4294967296", std::nullopt},
      {TypeCode::UInt32, "-1", std::nullopt},
      {TypeCode::Float, "1.5", Value(1.5f)},
      {TypeCode::Float, "-2e3", Value(-2000.0f)},
      {TypeCode::Float, "1e39", std::nullopt},
      {TypeCode::Float, "1,5", std::nullopt},
      {TypeCode::Double, "-0.001", Value(-0.001)},
      {TypeCode::Double, "+1e300", Value(1e300)},
      {TypeCode::Double, "1.5x", std::nullopt},
      {TypeCode::String, "", Value("")},
      {TypeCode::String, " spaced text ", Value(" spaced text ")},
      {TypeCode::Void, "", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseValue(c.type, c.text), c.expected) << TypeCodeName(c.type) << " '" << c.text << "'";
  }
}

TEST(ValueTest, ToTextReadsBackToTheSameValue) {
  EXPECT_EQ(ToText(Value()), "null");
  EXPECT_EQ(ToText(Value(false)), "false");
  // Written with the digits a float needs; widened to double first, it would show as
  // 0.10000000149.
  EXPECT_EQ(ToText(Value(0.1f)), "0.1");
  EXPECT_EQ(ToText(Value(-12)), "-12");
  EXPECT_EQ(ToText(Value("as is")), "as is");
  // The empty Value is left out: it is written as "null", but ParseValue refuses to read Void from
  // "".
  const std::vector<Value> values = {
      Value(true),
      Value(std::numeric_limits<std::int32_t>::min()),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(std::numeric_limits<std::uint32_t>::max()),
      Value(0.1f),
      Value(std::numeric_limits<float>::max()),
      Value(0.1),
      Value(-1e-300),
      Value("x y"),
  };
  for (const Value& value : values) {
    // The type has to be passed along, as the text alone does not tell it: 0.1f and 0.1 can both
    // read "0.1".
    EXPECT_EQ(ParseValue(value.Type(), ToText(value)), value) << ToText(value);
  }
}

}  // namespace
}  // namespace runtime
