// The configuration records and the mapper under them.
#include <gmock/gmock.h>

#include <fstream>
#include <sys/stat.h>

#include "EngineFixture.h"
#include "Main/AMComm/AppPreference.h"
#include "Main/AMComm/PackAppInfo.h"
#include "Main/AMComm/WebPreference.h"
#include "engine/PreferenceStore.h"

using namespace Main::AMComm;
using engine::Bytes;
using engine::JsonText;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

Bytes Utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class JsonRecords : public testing_support::EngineTest {};

TEST(JsonRecord, WritesEveryFieldInDeclarationOrderCompactOrIndented) {
  WebPreference fresh;
  EXPECT_EQ(fresh.ToJson(false),
            R"({"version":"","app":"","cdn":"","server":"","reviewVersion":"","reviewServer":"","extension":"","cdn1":""})");
  EXPECT_EQ(fresh.ToBytes(), Utf8(fresh.ToJson(false)));

  PackAppInfo info;
  EXPECT_EQ(info.ToJson(false), R"({"bundleName":null})") << "no value stays distinct from the empty text";
  info.bundleName = "com.tessera.\"sample\"\n";
  EXPECT_EQ(info.ToJson(true), "{\n    \"bundleName\": \"com.tessera.\\\"sample\\\"\\n\"\n}");
  PackAppInfo back;
  back.FromJson(info.ToJson(true));
  EXPECT_EQ(back.bundleName, info.bundleName);

  info.bundleName = std::string("\xff\xfe");
  EXPECT_THROW(info.ToJson(false), engine::JsonError) << "a field that is not UTF-8 cannot be written";
}

TEST(JsonRecord, ReadingOverwritesOnlyTheNamedFields) {
  AppPreference record;
  record.version = "1.0";
  record.cdn = "http://cdn";
  record.FromJson(R"({"version":"2.0","web":"w","unknown":{"deep":[1,2,{"x":null}]},"log":null})");
  EXPECT_EQ(record.version, "2.0");
  EXPECT_EQ(record.web, "w");
  EXPECT_EQ(record.cdn, "http://cdn") << "not named, so untouched";
  EXPECT_EQ(record.log, std::nullopt);
  EXPECT_EQ(record.sdk, std::nullopt);

  record.FromJson(R"({"version":"a","version":"b"})");
  EXPECT_EQ(record.version, "b") << "the last of repeated members wins";

  record.FromBytes(Utf8("\xEF\xBB\xBF{\"aab\":\"\xE4\xB8\xAD\"}"));
  EXPECT_EQ(record.aab, "\xE4\xB8\xAD") << "a leading byte-order mark is accepted, text stays UTF-8";
}

TEST(JsonRecord, RefusedTextsChangeNothing) {
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string deeper = R"({"other":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::pair<std::string, const char*> refused[] = {
      {"", "unexpected end of input"},
      {"abc", "syntax error"},
      {"[]", "not an object"},
      {R"("text")", "not an object"},
      {"42", "not an object"},
      {"null", "not an object"},
      {R"({"version":1})", R"("version" holds a number)"},
      {R"({"version":true})", R"("version" holds a flag)"},
      {R"({"version":{}})", R"("version" holds an object)"},
      {R"({"version":["x"]})", R"("version" holds an array)"},
      {R"({"version":"ok","sdk":2})", R"("sdk" holds a number)"},
      {"{\"version\":\"\xC3\x28\"}", "UTF-8"},
      {R"({"version":"x"} trailing)", "syntax error"},
      {R"({"version":"x")", "unexpected end of input"},
      {deep, "not an object"},
      {deeper, "nested more than 64"},
  };
  for (const auto& [text, reason] : refused) {
    AppPreference record;
    record.version = "kept";
    try {
      record.FromJson(text);
      ADD_FAILURE() << "accepted: " << text.substr(0, 40);
    } catch (const engine::JsonError& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason)) << text.substr(0, 40);
    }
    EXPECT_EQ(record.version, "kept") << text.substr(0, 40);
  }
  AppPreference record;
  EXPECT_THROW(record.FromBytes(std::nullopt), engine::ArgumentNullError);
}

TEST(WebPreference, WrapsTheReadersErrorInItsOwnMessage) {
  WebPreference record;
  try {
    record.FromJson("abc");
    FAIL();
  } catch (const engine::JsonError&) {
    FAIL() << "the reader's error is not passed on";
  } catch (const engine::Error& error) {
    EXPECT_THAT(error.what(), StartsWith("这个不是json的格式:abc\nexception="));
    EXPECT_THAT(error.what(), HasSubstr("syntax error"));
  }
  // The inherited byte form is the base's and passes the reader's error on unchanged.
  EXPECT_THROW(record.FromBytes(Utf8("abc")), engine::JsonError);
  record.FromJson(R"({"cdn1":"c"})");
  EXPECT_EQ(record.cdn1, "c");
  EXPECT_EQ(record.app, "");
}

TEST(JsonRecord, SaveReplacesTheWholeFileWithoutAByteOrderMark) {
  testing_support::TempDir dir;
  const auto file = dir.Path() / "pref.json";
  std::ofstream(file) << std::string(5000, 'x');
  WebPreference record;
  record.app = "game";
  record.Save(file, true);
  EXPECT_EQ(ReadAll(file), record.ToJson(true));
  record.Save(file, false);
  EXPECT_EQ(ReadAll(file), record.ToJson(false));
  EXPECT_EQ(ReadAll(file).front(), '{');
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file is left";
}

TEST(JsonRecord, AFailedSaveKeepsTheOldFile) {
  testing_support::TempDir dir;
  const auto file = dir.Path() / "pref.json";
  std::ofstream(file) << "old record";
  PackAppInfo unwritable;
  unwritable.bundleName = std::string("\xff");
  EXPECT_THROW(unwritable.Save(file, false), engine::JsonError);
  EXPECT_EQ(ReadAll(file), "old record");

  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    PackAppInfo good;
    ::chmod(dir.Path().c_str(), 0500);
    EXPECT_THROW(good.Save(file, false), engine::Error);
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(ReadAll(file), "old record");
  }
  EXPECT_THROW(PackAppInfo().Save(dir.Path() / "missing" / "pref.json", false), engine::Error);
}

TEST_F(JsonRecords, PackAppInfoFromBytes) {
  const auto record = PackAppInfo::CreateFromBytes(Utf8(R"({"bundleName":"abc"})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bundleName, "abc");

  const auto empty = PackAppInfo::CreateFromBytes(Utf8("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bundleName, std::nullopt);

  EXPECT_EQ(PackAppInfo::CreateFromBytes(std::nullopt), nullptr);
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty()) << "missing bytes log nothing";

  EXPECT_EQ(PackAppInfo::CreateFromBytes(Utf8("not json")), nullptr);
  EXPECT_EQ(PackAppInfo::CreateFromBytes(Utf8(R"({"bundleName":7})")), nullptr);
  const auto exceptions = log.OfType(engine::LogType::Exception);
  ASSERT_EQ(exceptions.size(), 2u);
  EXPECT_THAT(exceptions[0], StartsWith("JsonError: "));
}

TEST_F(JsonRecords, AppPreferenceFromBytesStoresTheSdkAndChannel) {
  auto& preferences = Engine().Preferences();
  const auto record = AppPreference::CreateFromBytes(Utf8(R"({"sdk":"pub","channel":"store7","version":"3"})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "3");
  EXPECT_EQ(record->cdn, std::nullopt) << "fields without a member stay empty";
  EXPECT_EQ(preferences.GetString("SDK"), "pub");
  EXPECT_EQ(preferences.GetString("CHANNEL"), "store7");

  // Missing bytes: nothing stored, nothing logged.
  preferences.SetString("SDK", "before");
  EXPECT_EQ(AppPreference::CreateFromBytes(std::nullopt), nullptr);
  EXPECT_EQ(preferences.GetString("SDK"), "before");

  // Refused bytes: logged, nothing stored.
  EXPECT_EQ(AppPreference::CreateFromBytes(Utf8(R"({"sdk":"new","channel":5})")), nullptr);
  EXPECT_EQ(preferences.GetString("SDK"), "before");
  EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), 1u);

  // No value is stored as the empty text.
  ASSERT_TRUE(AppPreference::CreateFromBytes(Utf8(R"({"sdk":"only"})")));
  EXPECT_EQ(preferences.GetString("SDK"), "only");
  EXPECT_TRUE(preferences.HasKey("CHANNEL"));
  EXPECT_EQ(preferences.GetString("CHANNEL", "unset"), "");
  EXPECT_EQ(AppPreference::runtime, nullptr);
}

TEST(JsonRecords_NoEngine, AStoreFailureIsLoggedAndGivesNoRecord) {
  testing_support::LogRecorder log;
  EXPECT_EQ(AppPreference::CreateFromBytes(Utf8(R"({"sdk":"x"})")), nullptr);
  EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), 1u);
}

}  // namespace
