// The JSON record mapper on a record of its own.
#include "engine/JsonRecord.h"

#include <gmock/gmock.h>

using engine::JsonText;
using testing::HasSubstr;

namespace {

// The three fields start in three different states: no value, an empty text and a default. That
// keeps null, "" and "3" apart in the written text and shows which fields a read has touched.
struct Sample : engine::JsonRecordOf<Sample> {
  static JsonText shared;  // class-wide: never part of the JSON
  JsonText first;
  JsonText second = "";
  JsonText third = "3";

  // This list decides which members are mapped and in what order they are written; a member left
  // out of it is neither written nor read.
  TESSERA_JSON_FIELDS(first, second, third)
};
JsonText Sample::shared = "class-wide";

TEST(JsonRecord, WritesTheDeclaredFieldsInOrderCompactOrIndented) {
  Sample sample;
  EXPECT_EQ(engine::WriteJson(sample, false), R"({"first":null,"second":"","third":"3"})");
  EXPECT_EQ(engine::WriteJson(sample, true), "{\n    \"first\": null,\n    \"second\": \"\",\n    \"third\": \"3\"\n}");

  // The quote, the backslash and the line break need escaping, while the last three bytes are one
  // UTF-8 character; all must come back unchanged.
  sample.first = "quote \" slash \\ line\n \xE4\xB8\xAD";
  Sample back;
  engine::ReadJson(engine::WriteJson(sample, true), back);
  EXPECT_EQ(back.first, sample.first);

  // The bytes FF and FE occur in no valid UTF-8 text.
  sample.first = std::string("\xff\xfe");
  EXPECT_THROW(engine::WriteJson(sample, false), engine::JsonError) << "a field that is not UTF-8 cannot be written";
}

TEST(JsonRecord, ReadingOverwritesOnlyTheNamedFields) {
  Sample sample;
  sample.first = "kept";
  // The members come in another order than the fields, and the unknown one is nested, so it has to
  // be skipped as a whole for "second" after it to be read.
  engine::ReadJson(R"({"third":"new","shared":"ignored","unknown":{"deep":[1,2,{"x":null}]},"second":null})", sample);
  EXPECT_EQ(sample.first, "kept");
  EXPECT_EQ(sample.second, std::nullopt) << "null leaves the field without a value";
  EXPECT_EQ(sample.third, "new");
  EXPECT_EQ(Sample::shared, "class-wide");

  engine::ReadJson(R"({"first":"a","first":"b"})", sample);
  EXPECT_EQ(sample.first, "b") << "the last of repeated members wins";

  engine::ReadJson("\xEF\xBB\xBF{\"first\":\"\xE4\xB8\xAD\"}", sample);
  EXPECT_EQ(sample.first, "\xE4\xB8\xAD") << "a leading byte-order mark is accepted";

  // The record and 63 arrays inside it: 64 levels, the most accepted.
  engine::ReadJson(R"({"other":)" + std::string(63, '[') + std::string(63, ']') + R"(,"first":"deep"})", sample);
  // "first" stands after the nested arrays, so its value shows that reading went on past them.
  EXPECT_EQ(sample.first, "deep");
}

TEST(JsonRecord, RefusedTextsChangeNothing) {
  // This text breaks two rules, being an array and 65 levels deep; its row below expects the
  // complaint about the kind.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string deeper = R"({"other":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string oneTooDeep = R"({"other":)" + std::string(64, '[') + std::string(64, ']') + "}";  // 65 levels
  // Each row pairs a text with a part of the message that refuses it. In the UTF-8 rows, C3 opens
  // a two-byte character that 28 cannot continue, and FF stands inside a member's name.
  const std::pair<std::string, const char*> refused[] = {
      {"", "the JSON text is empty"},
      {"abc", "syntax error"},
      {"[]", "not an object"},
      {R"("text")", "the JSON text is not an object"},
      {"42", "the JSON text is not an object"},
      {"null", "the JSON text is not an object"},
      {R"({"first":1})", R"("first" holds a number)"},
      {R"({"first":true})", R"("first" holds a flag)"},
      {R"({"first":{}})", R"("first" holds an object)"},
      {R"({"first":["x"]})", R"("first" holds an array)"},
      {R"({"first":"ok","second":2})", R"("second" holds a number)"},
      {"{\"first\":\"\xC3\x28\"}", "UTF-8"},
      {"{\"\xFF\":\"x\"}", "UTF-8"},
      {R"({"first":"x"} trailing)", "syntax error"},
      {R"({"first":"x")", "unexpected end of input"},
      {deep, "not an object"},
      {oneTooDeep, "nested more than 64"},
      {deeper, "nested more than 64"},
  };
  for (const auto& [text, reason] : refused) {
    Sample sample;
    sample.first = "kept";
    try {
      engine::ReadJson(text, sample);
      // Only the first 40 characters are shown, as the deepest text runs to over 200000.
      ADD_FAILURE() << "accepted: " << text.substr(0, 40);
    } catch (const engine::JsonError& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason)) << text.substr(0, 40);
      EXPECT_STREQ(error.TypeName(), "JsonError");
    }
    // The row with "first":"ok" and a number for "second" matters most here: its first member is
    // acceptable, yet must not be stored once the second is refused.
    EXPECT_EQ(sample.first, "kept") << text.substr(0, 40);
    EXPECT_EQ(sample.third, "3") << text.substr(0, 40);
  }
}

}  // namespace
