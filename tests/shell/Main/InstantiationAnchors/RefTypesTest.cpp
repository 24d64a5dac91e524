// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "Main/InstantiationAnchors/RefTypes.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "EngineFixture.h"
#include "Main/InstantiationAnchors/AOTAssemblyManifest.h"
#include "Main/InstantiationAnchors/AotInstances.h"
#include "Main/InstantiationAnchors/DummyCancelable.h"
#include "Main/InstantiationAnchors/MyComparer.h"
#include "engine/PreferenceStore.h"
#include "engine/SceneObject.h"
#include "runtime/Runtime.h"

using namespace Main::InstantiationAnchors;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Forwards to members of RefTypes for the tests. It stands outside the unnamed namespace because a
// friend declaration in a header could not name a type inside it.
struct RefTypesAccess {
  static std::vector<TypeHandle> GetTypes(RefTypes& anchors) { return anchors.GetTypes(); }
  static void RefJsonMapper(RefTypes& anchors) { anchors.RefJsonMapper(); }
  static void DD() { (void)RefTypes::DD(); }
  static void Force() { RefTypes::ForceVorluxTupleInstantiation(); }
  static void Create() { RefTypes::CreateVorluxTupleByReflection(); }
};

namespace {

class RefTypesTest : public testing_support::EngineTest {
 protected:
  RefTypes& Anchors() {
    // Added to a template, so the start callback (which fails on purpose) does not run.
    return engine::SceneObject::CreateTemplate("Anchors").AddComponent<RefTypes>();
  }
};

// Looks at the modules of the whole process, so the answer depends on what ran before and not only
// on the current test. Either a "Bridge" in the simple name or a "Vorlux" in the full name is
// enough.
bool BridgeLoaded() {
  for (const runtime::Module* module : runtime::LoadedModules())
    if (module->SimpleName().find("Bridge") != std::string::npos ||
        module->FullName().find("Vorlux") != std::string::npos)
      return true;
  return false;
}

// The indices count from 0, and the samples at 25, 38 and 52 catch an entry inserted or moved in
// the middle. Type and name are checked apart, since the name is a readable spelling that typeid
// does not supply.
TEST_F(RefTypesTest, TypeListHasTheSixtyFourHandlesInOrder) {
  const auto types = RefTypesAccess::GetTypes(Anchors());
  ASSERT_EQ(types.size(), 64u);
  EXPECT_EQ(types.front().type, typeid(std::unordered_map<RefTypes::testEnum, std::int32_t>));
  EXPECT_EQ(types.front().name, "std::unordered_map<RefTypes::testEnum, int>");
  EXPECT_EQ(types.back().type, typeid(std::function<void(AnyValue)>));
  EXPECT_EQ(types.back().name, "std::function<void(value)>");
  EXPECT_EQ(types[25].name, "std::unordered_map<int, bool>::iterator");
  EXPECT_EQ(types[38].name, "std::function<bool(const runtime::Field*)>");
  EXPECT_EQ(types[52].name, "Observable<std::span<const long>>");
}

TEST_F(RefTypesTest, StartLogsTheTypeListThenEndsWithTheRefusedClone) {
  // Created as a live object, unlike in Anchors(), so the Step runs the start callback. It logs
  // the list first and then ends with the exception, which the engine records as the second entry.
  engine::SceneObject::Create("Anchors").AddComponent<RefTypes>();
  Step();
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_THAT(log.entries[0].condition, StartsWith("[std::unordered_map<RefTypes::testEnum, int>, "));
  EXPECT_EQ(log.entries[0].type, engine::LogType::Log);
  EXPECT_EQ(log.entries[1].type, engine::LogType::Exception);
  EXPECT_THAT(log.entries[1].condition, HasSubstr("NullReferenceError"));
}

TEST(MyComparerTest, EveryPairIsEqual) {
  EXPECT_EQ(MyComparer<std::int32_t>().Compare(1, 2), 0);
  // The true difference of these two does not fit in 64 bits, so a comparer that subtracted would
  // overflow here.
  EXPECT_EQ(MyComparer<std::int64_t>().Compare(INT64_MAX, INT64_MIN), 0);
  EXPECT_EQ(MyComparer<float>().Compare(-1.5f, 3.0f), 0);
  EXPECT_EQ(MyComparer<double>().Compare(2.0, 1.0), 0);
  // Binding to a const reference keeps the temporary alive to the end of the test. Calling through
  // the base shows that the override is reached, and a null object must be accepted.
  const Comparer<AnyObject>& viaBase = MyComparer<AnyObject>();
  EXPECT_EQ(viaBase.Compare(std::make_shared<int>(1), nullptr), 0);
}

TEST(DummyCancelableTest, DisposedOnlyAfterDisposeAndStaysSo) {
  DummyCancelable cancelable;
  EXPECT_FALSE(cancelable.IsDisposed());
  cancelable.Dispose();
  EXPECT_TRUE(cancelable.IsDisposed());
  cancelable.Dispose();
  EXPECT_TRUE(cancelable.IsDisposed());
}

TEST(AOTAssemblyManifestTest, ListsTheBaseLibrariesInOrder) {
  EXPECT_THAT(AOTAssemblyManifest().AOTMetadataDlls, ElementsAre("mscorlib", "System", "System.Core"));
}

TEST_F(RefTypesTest, JsonAnchorsStopAtTheEmptyTextWithTheirWarning) {
  RefTypesAccess::RefJsonMapper(Anchors());
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].type, engine::LogType::Warning);
  // The part after the colon is the text of the JSON error: it is caught inside and turned into
  // this single warning, so the call returns normally.
  EXPECT_EQ(log.entries[0].condition, "JsonMapper AOT引用异常（正常）: the JSON text is empty");
}

TEST(RefTypesJsonTest, RecordsRoundTripWithAMemberPerField) {
  RefTypes::loginAccount account;
  account.Code = 200;
  account.Token = "t";
  account.LastSvrId = 7;
  RefTypes::ServerInfo server;
  server.ServerId = 1;
  // This value and the account id 9000000000 below do not fit in 32 bits, so a member narrowed on
  // the way out or back would show.
  server.OpenSvrTime = 1700000000000;
  server.SvrState = {1, 2};
  account.svrList.push_back(server);
  RefTypes::PlayerInfo player;
  player.AccountId = 9000000000;
  player.PlayerName = "名字";
  account.playerList.push_back(player);
  const std::string text = JsonMapper::ToJson(account);
  // Pins the member order and shows that texts left unset are written as "" and not left out.
  EXPECT_THAT(text, StartsWith(R"({"Code":200,"Token":"t","Ext":"","GameSvrListJson":"","svrList":[{"ServerId":1,)"));
  EXPECT_THAT(text, HasSubstr(R"("SvrState":[1,2])"));

  const auto back = JsonMapper::ToObject<RefTypes::loginAccount>(text);
  EXPECT_EQ(back.Code, 200);
  ASSERT_EQ(back.svrList.size(), 1u);
  EXPECT_EQ(back.svrList[0].OpenSvrTime, 1700000000000);
  EXPECT_EQ(back.svrList[0].SvrState, (std::vector<std::int32_t>{1, 2}));
  ASSERT_EQ(back.playerList.size(), 1u);
  EXPECT_EQ(back.playerList[0].AccountId, 9000000000);
  EXPECT_EQ(back.playerList[0].PlayerName, "名字");
}

TEST(RefTypesJsonTest, ReadsOnlyNamedMembersAndRefusesOtherForms) {
  // "Extra" matches no member and is skipped, while PlayerLevel is absent from the text and keeps
  // its 0.
  const auto list = JsonMapper::ToObject<RefTypes::ServerPlayerInfoList>(R"({"List":[{"PlayerId":5}],"Extra":true})");
  ASSERT_EQ(list.List.size(), 1u);
  EXPECT_EQ(list.List[0].PlayerId, 5);
  EXPECT_EQ(list.List[0].PlayerLevel, 0);

  // Each form must be refused, not converted: a number in quotes is no number, and 4294967296 is 2
  // to the power 32, which would become 0 if cut to 32 bits. One wrong element is enough to refuse
  // a whole list.
  for (const char* refused :
       {"", "  ", "{", "[]", R"({"ServerId":"1"})", R"({"ServerId":4294967296})", R"({"SvrState":[1,"x"]})"})
    EXPECT_THROW(JsonMapper::ToObject<RefTypes::ServerInfo>(refused), engine::JsonError) << refused;
  try {
    JsonMapper::ToObject<RefTypes::ServerInfo>(R"({"TCPAddr":1})");
    FAIL();
  } catch (const engine::JsonError& error) {
    EXPECT_STREQ(error.what(), "the member \"TCPAddr\" holds a number, not a text");
  }
}

TEST_F(RefTypesTest, ReflectionWarnsOnceWithoutABridgeAndFindsTheFactoryWithOne) {
  // Nothing here unloads the bridge again, so this half can run only once in a process. When the
  // tests are repeated in the same process it is skipped and only the found case is checked.
  if (!BridgeLoaded()) {
    RefTypesAccess::Create();
    EXPECT_THAT(log.Conditions(), ElementsAre("未找到Vorlux程序集，跳过具体类型创建"));
    EXPECT_EQ(log.entries[0].type, engine::LogType::Warning);
    log.entries.clear();
    // Without the bridge this call returns silently; only Create gives the warning.
    RefTypesAccess::Force();
    EXPECT_TRUE(log.entries.empty());

    std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/RtVorluxBridge.so", std::ios::binary);
    const engine::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    runtime::LoadModule(bytes);
  }
  RefTypesAccess::Create();
  RefTypesAccess::Force();
  EXPECT_THAT(log.Conditions(), ElementsAre("成功通过反射找到Tuple.Create方法: Create",
                                            "强制实例化Vorlux Tuple成功: std::tuple<Vorlux.ICancelable, Vorlux.Unit, "
                                            "std::function<void(Vorlux.Unit)>>"));
}

TEST_F(RefTypesTest, DDNamesTheTuplesBetweenItsTwoLines) {
  RefTypesAccess::DD();
  const auto lines = log.OfType(engine::LogType::Log);
  // Only the first and last lines are pinned; what is logged between them is left open.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(),
            "强制实例化Vorlux相关Tuple: std::tuple<disposable, value, std::function<void(value)>>, "
            "std::tuple<disposable, object, std::function<void(object)>>");
  EXPECT_EQ(lines.back(), "System.Tuple AOT引用完成: std::tuple<object, object, object>");
  EXPECT_EQ(Engine().Preferences().GetString("", "absent"), "");
}

TEST_F(RefTypesTest, Main1WritesItsFiveLinesInOrderAfterTheWait) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(RefTypes::Main_1(), 0);
  // The wait happens inside Main_1: when it returns, almost three seconds have passed and all five
  // lines are there, without a single Step.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2990));
  EXPECT_THAT(log.Conditions(), ElementsAre("hello,tessera runtime", "async task 1", "async task 2", "async task end",
                                            "async task end2"));
  EXPECT_EQ(RefTypes::TestAsync(), 0);
}

TEST_F(RefTypesTest, TestAsync3ResumesOnTheMainThreadAtALaterFrame) {
  RefTypes::TestAsync3();
  // The call returns after its first line. The second depends on a frame, so the loop below steps
  // until it appears; the deadline turns a continuation that never comes into a failed comparison
  // instead of a hang.
  EXPECT_THAT(log.Conditions(), ElementsAre("async task 1"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (log.entries.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Step();
  }
  EXPECT_THAT(log.Conditions(), ElementsAre("async task 1", "async task 2"));
}

}  // namespace
