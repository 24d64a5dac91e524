// SDKManager::Init once per process. Its flag never resets, so the case without the update module
// runs in a fresh process of its own (a death test in the re-executing style).
#include "Main/SDKManager.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "JavaFixture.h"
#include "runtime/Runtime.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

engine::Bytes ReadModule(const std::string& name) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using SDKManagerTest = java_support::JavaEngineTest;

TEST_F(SDKManagerTest, InitSetsTheUpdateControllersFlagOnceAndLogsTheSdksAnswer) {
  const runtime::Module& module = runtime::LoadModule(ReadModule("SdkAssetManager.so"));
  const runtime::Field* flag = module.GetType("Quillfen.AssetManager.Update.UpdateController")->GetField("isSDKInit");
  ASSERT_EQ(flag->Get(), runtime::Value(false));

  SDKManager::Init();
  SDKManager::Init();  // quiet, and subscribes nothing more
  EXPECT_EQ(flag->Get(), runtime::Value(true));
  EXPECT_TRUE(SDKManager::inited);
  EXPECT_THAT(log.Conditions(), ElementsAre("SDKManager.Init Orvek SDK"));

  // The game asks the SDK to initialise; its answer reaches InitDone once, at the next frame.
  BaseSDKInterface::InitSDK("");
  EXPECT_THAT(java_support::TakeCalls(), ElementsAre("MainActivity.SDKInit()"));
  Step();
  EXPECT_THAT(log.Conditions(), ElementsAre("SDKManager.Init Orvek SDK", "SDKManager.InitDone sdk"));
  BaseSDKInterface::initCallbackEvent.Remove(&SDKManager::InitDone);
}

TEST(SDKManagerDeathTest, WithoutTheUpdateModuleInitRaisesAndThenStaysQuiet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_support::TempDir dir;
        engine::Engine engine({dir.Path()});
        testing_support::LogRecorder log;
        bool raised = false;
        try {
          SDKManager::Init();
        } catch (const engine::NotFoundError&) {
          raised = true;
        }
        SDKManager::Init();  // returns at once: the flag was set before the failure
        const bool quiet = log.entries.empty() && !BaseSDKInterface::initCallbackEvent.HasHandlers();
        std::_Exit(raised && quiet && SDKManager::inited ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
