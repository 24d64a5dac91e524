// The bundled sample app as the host runs it: laid out in the user's state folder (whatever the
// working directory, wherever the kit was built), and what its tour asks of the shell works from the start.
#include <gmock/gmock.h>

#include <filesystem>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/ModuleResource.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

struct StateFolderCase {
  const char* name;
  std::string environment;  // in front of the command, with HOME= and XDG_STATE_HOME= as the case needs
  std::string expectedApp;  // relative to the case's folder; empty: the run must fail
};

TEST(SampleApp, IsLaidOutInTheUsersStateFolder) {
  TempDir dir;
  const std::string root = dir.Path().string();
  const StateFolderCase cases[] = {
      {"XDG_STATE_HOME wins", "HOME=" + root + "/home XDG_STATE_HOME=" + root + "/state", "state/launcher/sample"},
      {"without it, under HOME", "HOME=" + root + "/home XDG_STATE_HOME=", "home/.local/state/launcher/sample"},
      {"a relative XDG_STATE_HOME is ignored", "HOME=" + root + "/home XDG_STATE_HOME=relative",
       "home/.local/state/launcher/sample"},
      {"no home at all", "env -u HOME XDG_STATE_HOME=", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto result = RunLauncher("run --frames 2 --fps 240", "", "cd " + root + " && " + row.environment);
    if (row.expectedApp.empty()) {
      EXPECT_NE(result.status, 0) << result.output;
      EXPECT_THAT(result.output, HasSubstr("no folder for the sample app"));
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("StartGame: the game has started"));
    const auto app = dir.Path() / row.expectedApp;
    EXPECT_TRUE(std::filesystem::exists(app / "Resources" / (Main::ModuleResource::EntryModuleName() + ".bytes")));
    EXPECT_TRUE(std::filesystem::exists(app / "Persistent" / "preferences.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "relative"));
  }
}

TEST(SampleApp, TheSdkManagerFindsTheSamplesUpdateController) {
  const auto result = RunLauncher("run --frames 3 --fps 240");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("[info] SDKManager.Init Orvek SDK\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("[exception]")));
  EXPECT_THAT(result.output, Not(HasSubstr("[error]")));
}

TEST(SampleApp, AnEarlyTourNextWaitsForTheSplashsCamera) {
  // The line runs after the first frame, before the splash scene (and its camera) has loaded.
  const auto result = RunLauncher("run --exec \"tour next\" --frames 5");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("[info] Tour: to Tour A behind AllAtOnce\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("No camera")));
  EXPECT_THAT(result.output, Not(HasSubstr("[warning]")));
  EXPECT_THAT(result.output, Not(HasSubstr("[error]")));
}

}  // namespace
