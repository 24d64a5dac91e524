// The JSON value and the typed side of the mapper: the same rules as records, for any field kind.
#include "engine/JsonRecord.h"

#include <gmock/gmock.h>

#include <limits>
#include <map>

using engine::JsonError;
using engine::JsonMapper;
using engine::JsonValue;

namespace {

// Serves as the element type of a list in the record below, so refusals can be checked for a path
// that leads through a member, an item and a member again.
struct Inner {
  std::int32_t id = 0;
  std::optional<std::string> note;
  TESSERA_JSON_FIELDS(id, note)
};

// Holds one field of each kind the tests map: a narrow and a wide integer, a fraction, a flag, a
// list of records and a map keyed by text. The narrow one makes range checks easy to trigger,
// since 256 already overflows it.
struct Outer {
  std::uint8_t small = 0;
  std::int64_t big = 0;
  double ratio = 0;
  bool on = false;
  std::vector<Inner> items;
  std::map<std::string, std::string> tags;
  TESSERA_JSON_FIELDS(small, big, ratio, on, items, tags)
};

TEST(JsonValue, ParsesInOrderKeepsIntegerKindsAndWritesBackTheSameText) {
  // "b" stands before "a" so that sorting the members by name would show, both in the member list
  // and in the text written back.
  const std::string text = R"({"b":1,"a":-2,"c":1.5,"d":[true,null,"x"],"e":{}})";
  const JsonValue value = JsonValue::Parse(text);
  ASSERT_EQ(value.Members().size(), 5u);
  EXPECT_EQ(value.Members()[0].name, "b");
  // The sign picks the integer kind: 1 is kept as Unsigned and -2 as Integer.
  EXPECT_EQ(value.Find("b")->GetKind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(value.Find("a")->GetKind(), JsonValue::Kind::Integer);
  EXPECT_EQ(value.Find("c")->Number(), 1.5);
  EXPECT_EQ(value.Find("missing"), nullptr);
  EXPECT_EQ(value.Dump(), text);
  EXPECT_THROW(value.Find("d")->Text(), JsonError) << "an accessor of another kind is refused";
}

TEST(JsonValue, NestingIsCheckedAsTheTextIsRead) {
  // Builds depth arrays inside one another, so a depth of 3 gives [[[]]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(JsonValue::Parse(nested(JsonValue::kMaxDepth)));
  EXPECT_THROW(JsonValue::Parse(nested(JsonValue::kMaxDepth + 1)), JsonError);
  try {
    // The text is also far too deep, but its first bracket already shows that it is not the object
    // asked for, so that is the error reported.
    JsonValue::Parse(nested(100000), JsonValue::Kind::Object);
    FAIL();
  } catch (const JsonError& error) {
    EXPECT_STREQ(error.what(), "the JSON text is not an object but an array") << "the kind is refused first";
  }
}

TEST(JsonMapper, TypedRecordsRoundTripAndRefusalsNameWhereTheyAre) {
  Outer outer;
  outer.small = 200;
  // Too large for 32 bits, so a narrowing anywhere on the way would change it.
  outer.big = -9000000000;
  // A quarter is exact in binary and is written as the same short text.
  outer.ratio = 0.25;
  outer.on = true;
  outer.items = {{7, "seven"}, {8, std::nullopt}};
  outer.tags = {{"k", "v"}};
  const std::string text = JsonMapper::ToJson(outer);
  // An optional without a value is written as null, not left out, so each item carries both of its
  // members.
  EXPECT_EQ(text, R"({"small":200,"big":-9000000000,"ratio":0.25,"on":true,)"
                  R"("items":[{"id":7,"note":"seven"},{"id":8,"note":null}],"tags":{"k":"v"}})");
  const auto back = JsonMapper::ToObject<Outer>(text);
  EXPECT_EQ(back.small, 200);
  EXPECT_EQ(back.big, -9000000000);
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[0].note, "seven");
  EXPECT_EQ(back.items[1].note, std::nullopt);
  EXPECT_EQ(back.tags.at("k"), "v");

  // The numbers lie one step outside their field's range: 256 and -1 for 8 unsigned bits,
  // 9223372036854775808 for 64 signed bits, 2147483648 and -2147483649 for 32. A message leads
  // from the outermost member inwards, with items counted from 0.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"small":256})", R"(the member "small": the number 256 is out of range)"},
      {R"({"small":-1})", R"(the member "small": the number -1 is out of range)"},
      {R"({"big":9223372036854775808})", R"(the member "big": the number 9223372036854775808 is out of range)"},
      {R"({"items":[{"id":2147483648}]})",
       R"(the member "items": item 0: the member "id": the number 2147483648 is out of range)"},
      {R"({"items":[{"id":-2147483649}]})",
       R"(the member "items": item 0: the member "id": the number -2147483649 is out of range)"},
      {R"({"on":1})", R"(the member "on" holds a number, not a flag)"},
      {R"({"items":[{"id":"1"}]})", R"(the member "items": item 0: the member "id" holds a text, not an integer)"},
      {R"({"items":[null]})", R"(the member "items": item 0 holds null, not an object)"},
      {R"({"tags":{"k":2}})", R"(the member "tags": the member "k" holds a number, not a text)"},
      {"[1]", "the JSON text is not an object but an array"},
      {"", "the JSON text is empty"},
  };
  for (const auto& [text, message] : refused) {
    try {
      JsonMapper::ToObject<Outer>(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const JsonError& error) {
      // The whole message is compared, so a change of wording in the mapper has to be made in this
      // table too.
      EXPECT_STREQ(error.what(), message) << text;
    }
  }
  // The exact ends of each field's range are read, whichever integer kind the text gives them.
  const auto edges = JsonMapper::ToObject<Outer>(
      R"({"small":255,"big":-9223372036854775808,"items":[{"id":2147483647},{"id":-2147483648}]})");
  EXPECT_EQ(edges.small, 255);
  EXPECT_EQ(edges.big, std::numeric_limits<std::int64_t>::min());
  ASSERT_EQ(edges.items.size(), 2u);
  EXPECT_EQ(edges.items[0].id, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(edges.items[1].id, std::numeric_limits<std::int32_t>::min());
  // The largest value has no minus sign and the smallest above has one, so the two reach the same
  // signed field from different integer kinds.
  EXPECT_EQ(JsonMapper::ToObject<Outer>(R"({"big":9223372036854775807})").big,
            std::numeric_limits<std::int64_t>::max());

  // Null empties a field of any kind, not only an optional one; unnamed fields keep their values.
  Outer filled = outer;
  // Read fills a record that already exists, unlike ToObject, which returns a new one; only this
  // way can the test see what happens to earlier values.
  engine::JsonForm<Outer>::Read(
      JsonValue::Parse(R"({"small":null,"big":null,"ratio":null,"on":null,"items":null,"tags":null})"), filled);
  EXPECT_EQ(filled.small, 0);
  EXPECT_EQ(filled.big, 0);
  EXPECT_EQ(filled.ratio, 0);
  EXPECT_FALSE(filled.on);
  EXPECT_TRUE(filled.items.empty());
  EXPECT_TRUE(filled.tags.empty());
  filled = outer;
  // The list is replaced, not merged or appended to: two items become the one given here, while
  // "small" is not named and stays 200.
  engine::JsonForm<Outer>::Read(JsonValue::Parse(R"({"items":[{"id":9,"note":null}]})"), filled);
  EXPECT_EQ(filled.small, 200);
  ASSERT_EQ(filled.items.size(), 1u);
  EXPECT_EQ(filled.items[0].id, 9);
  EXPECT_EQ(filled.items[0].note, std::nullopt);

  // With a list at the root there is no member to name, so the message speaks of the JSON text
  // itself, and in other words than the refusal for a record.
  try {
    JsonMapper::ToObject<std::vector<std::int32_t>>("{}");
    ADD_FAILURE();
  } catch (const JsonError& error) {
    EXPECT_STREQ(error.what(), "the JSON text holds an object, not an array");
  }
}

}  // namespace
