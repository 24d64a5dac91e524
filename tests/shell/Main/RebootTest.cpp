/*
 * Checks that one process can run the engine twice without the first run's static state leaking
 * into the second. The test dirties class-wide settings, handlers and shared instances while one
 * engine lives, lets that engine go out of scope, calls Main::ForgetEndedRun and compares each
 * static with its expected starting value. A second engine on the same folder then shows that
 * stored preferences survive while old console messages do not.
 */
#include "Main/Reboot.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "Debuger/Console.h"
#include "Debuger/RemoteConsole.h"
#include "Debuger/ZelvaneDebuger.h"
#include "EngineFixture.h"
#include "Main/AMComm/AppPreference.h"
#include "Main/AMComm/WebPreference.h"
#include "Main/BaseSDKInterface.h"
#include "Main/MainScene.h"
#include "Main/SDKManager.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/PreferenceStore.h"

namespace {

using testing_support::TempDir;
using Zelvane::Debuger::Console;
using Zelvane::Debuger::ZelvaneDebuger;

engine::EngineConfig ConfigFor(const TempDir& dir) {
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  return config;
}

// Does nothing when called; the test needs only its address, to leave a handler in loginEvent.
void Noted(const std::string&, const std::string&) {}

// A game changes the shell's class-wide settings and leaves handlers in it; after the reboot the
// next run sees none of that, only what the app folder keeps.
TEST(Reboot, TheNextRunFindsTheShellAsAFreshProcessHasIt) {
  // Declared outside the inner block so that both engines use one folder.
  TempDir dir;
  {
    engine::Engine engine(ConfigFor(dir));
    engine.Preferences().SetString("kept", "yes");
    ASSERT_TRUE(Console::Instance());
    Console::Log("from the ended run", "");
    // Each value set here differs from the one expected after the reset, for example 5 against
    // 2000, so a skipped reset shows.
    Console::maxLinesForDisplay = 5;
    Console::maxLinesForAsyncRecord = 7;
    Console::isNeedBindEngineLog = false;
    Console::attachShellSinks = false;
    ZelvaneDebuger::SetEnableLog(false);
    Zelvane::Debuger::RemoteConsole::listenOnAllAddresses = true;
    BaseSDKInterface::loginEvent.Add(&Noted);
    BaseSDKInterface::anySdkInit = anySDKInitState::succ;
    SDKManager::inited = true;
    Main::AMComm::AppPreference::runtime = std::make_shared<Main::AMComm::AppPreference>();
    Main::AMComm::WebPreference::runtime = std::make_shared<Main::AMComm::WebPreference>();
    MainScene::isAAB = true;
    EXPECT_THROW(Main::ForgetEndedRun(), engine::Error);  // not while the run goes on
  }
  // Must run between the two engines, since a live one makes it throw.
  Main::ForgetEndedRun();

  EXPECT_EQ(Console::maxLinesForDisplay, 2000);
  EXPECT_EQ(Console::maxLinesForAsyncRecord, 20000);
  EXPECT_TRUE(Console::isNeedBindEngineLog);
  EXPECT_TRUE(Console::attachShellSinks);
  EXPECT_FALSE(Console::IsOpen());
  EXPECT_TRUE(ZelvaneDebuger::EnableLog());
  EXPECT_FALSE(Zelvane::Debuger::RemoteConsole::listenOnAllAddresses);
  EXPECT_FALSE(BaseSDKInterface::loginEvent.HasHandlers());
  EXPECT_EQ(BaseSDKInterface::anySdkInit, anySDKInitState::none);
  EXPECT_FALSE(SDKManager::inited);
  EXPECT_FALSE(Main::AMComm::AppPreference::runtime);
  EXPECT_FALSE(Main::AMComm::WebPreference::runtime);
  EXPECT_FALSE(MainScene::isAAB);

  engine::Engine next(ConfigFor(dir));
  EXPECT_EQ(next.Preferences().GetString("kept"), "yes");
  const auto console = Console::Instance();
  ASSERT_TRUE(console);
  const auto messages = console->GetAllCurrentTypeMessages();
  // Searches for a substring, so text added around the logged message would not hide it; an empty
  // list passes too.
  EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const auto& message) {
    return message.text.find("from the ended run") != std::string::npos;
  }));
}

}  // namespace
