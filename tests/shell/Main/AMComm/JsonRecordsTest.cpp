// The configuration records and the mapper under them.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <fstream>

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
using testing_support::ReadAll;

namespace {

// Copies the bytes as they are, without checking or converting the encoding.
Bytes Utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Gives the factory tests a running engine, whose preference store they read back, and a log in
// which they count exceptions.
class RecordFactories : public testing_support::EngineTest {};

// Compares the exact text, so field order matters as well as names. WebPreference starts with
// empty strings, while the other two records start with no value, written as null.
TEST(JsonRecords, WriteEveryFieldOfTheirKind) {
  WebPreference fresh;
  EXPECT_EQ(
      fresh.ToJson(false),
      R"({"version":"","app":"","cdn":"","server":"","reviewVersion":"","reviewServer":"","extension":"","cdn1":""})");
  EXPECT_EQ(fresh.ToBytes(), Utf8(fresh.ToJson(false)));
  EXPECT_EQ(PackAppInfo().ToJson(false), R"({"bundleName":null})");
  EXPECT_EQ(
      AppPreference().ToJson(false),
      R"({"version":null,"sdk":null,"channel":null,"log":null,"cdn":null,"web":null,"demo":null,"noUpdate":null,)"
      R"("server":null,"aes":null,"encryptappab":null,"web1":null,"web2":null,"web3":null,"streamingAssets":null,)"
      R"("updatebundleid":null,"aab":null})");
}

TEST(JsonRecords, FromBytesOverwritesTheNamedFields) {
  AppPreference record;
  // Set beforehand and absent from the JSON, so its survival shows that reading merges into the
  // record and does not reset it.
  record.cdn = "http://cdn";
  record.FromBytes(Utf8(R"({"version":"2.0","web":"w"})"));
  EXPECT_EQ(record.version, "2.0");
  EXPECT_EQ(record.web, "w");
  EXPECT_EQ(record.cdn, "http://cdn");
  // Valid JSON, but an array where the record needs an object.
  EXPECT_THROW(record.FromBytes(Utf8("[1]")), engine::JsonError);
  EXPECT_THROW(record.FromBytes(std::nullopt), engine::ArgumentNullError);
}

// The catch for JsonError comes first so that an unwrapped reader error fails the test and is not
// examined as the wrapped one.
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
  // The same record still loads after the failed attempt, and app keeps its initial empty text.
  record.FromJson(R"({"cdn1":"c"})");
  EXPECT_EQ(record.cdn1, "c");
  EXPECT_EQ(record.app, "");
}

TEST(JsonRecords, SaveReplacesTheWholeFileWithoutAByteOrderMark) {
  testing_support::TempDir dir;
  const auto file = dir.Path() / "pref.json";
  // Longer than either saved form, so writing over the start without truncating would leave a
  // visible tail of x.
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

TEST(JsonRecords, AFailedSaveKeepsTheOldFile) {
  testing_support::TempDir dir;
  const auto file = dir.Path() / "pref.json";
  std::ofstream(file) << "old record";
  PackAppInfo unwritable;
  // The byte 0xff never occurs in valid UTF-8, so turning the record into JSON fails, and the old
  // file must still be untouched at that point.
  unwritable.bundleName = std::string("\xff");
  EXPECT_THROW(unwritable.Save(file, false), engine::JsonError);
  EXPECT_EQ(ReadAll(file), "old record");

  // Mode 0500 stops new entries in the folder but leaves the existing file writable. Save must
  // therefore fail here because it needs a new entry; a version writing in place would succeed and
  // break the expectation.
  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    PackAppInfo good;
    ::chmod(dir.Path().c_str(), 0500);
    // A failed EXPECT_THROW does not leave the test, so the folder's permissions are restored in
    // either case.
    EXPECT_THROW(good.Save(file, false), engine::Error);
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(ReadAll(file), "old record");
  }
  // Save does not create a missing parent folder.
  EXPECT_THROW(PackAppInfo().Save(dir.Path() / "missing" / "pref.json", false), engine::Error);
}

TEST_F(RecordFactories, PackAppInfoFromBytes) {
  const auto record = PackAppInfo::CreateFromBytes(Utf8(R"({"bundleName":"abc"})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bundleName, "abc");

  const auto empty = PackAppInfo::CreateFromBytes(Utf8("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bundleName, std::nullopt);

  // Missing bytes and unreadable bytes both give a null record; only the log tells them apart.
  EXPECT_EQ(PackAppInfo::CreateFromBytes(std::nullopt), nullptr);
  EXPECT_TRUE(log.OfType(engine::LogType::Exception).empty()) << "missing bytes log nothing";

  EXPECT_EQ(PackAppInfo::CreateFromBytes(Utf8("not json")), nullptr);
  EXPECT_EQ(PackAppInfo::CreateFromBytes(Utf8(R"({"bundleName":7})")), nullptr);
  const auto exceptions = log.OfType(engine::LogType::Exception);
  // ASSERT stops the test on a wrong count, before the list is indexed.
  ASSERT_EQ(exceptions.size(), 2u);
  EXPECT_THAT(exceptions[0], StartsWith("JsonError: "));
}

TEST_F(RecordFactories, AppPreferenceFromBytesStoresTheSdkAndChannel) {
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
  // The sdk value was valid and only the channel had the wrong type, so nothing may be stored
  // until the whole record has been read.
  EXPECT_EQ(preferences.GetString("SDK"), "before");
  // A count of one also confirms that the missing bytes above logged nothing.
  EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), 1u);

  // No value is stored as the empty text.
  ASSERT_TRUE(AppPreference::CreateFromBytes(Utf8(R"({"sdk":"only"})")));
  EXPECT_EQ(preferences.GetString("SDK"), "only");
  EXPECT_TRUE(preferences.HasKey("CHANNEL"));
  // The fallback "unset" would come back if the key were absent, so the empty result proves that
  // an empty text was stored.
  EXPECT_EQ(preferences.GetString("CHANNEL", "unset"), "");
  // The factory only returns the record; it does not put it in the shared runtime pointer.
  EXPECT_EQ(AppPreference::runtime, nullptr);
}

// Uses plain TEST, so no engine fixture is set up. The JSON itself is valid, and the failure comes
// from storing the sdk; the factory logs it and drops the record it had read.
TEST(RecordFactoriesWithoutAnEngine, AStoreFailureIsLoggedAndGivesNoRecord) {
  testing_support::LogRecorder log;
  EXPECT_EQ(AppPreference::CreateFromBytes(Utf8(R"({"sdk":"x"})")), nullptr);
  EXPECT_EQ(log.OfType(engine::LogType::Exception).size(), 1u);
}

}  // namespace
