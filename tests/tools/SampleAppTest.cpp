// Where `launcher run` lays out the bundled sample when no app folder is given: the user's state
// folder, whatever the working directory and wherever the kit was built.
#include <gmock/gmock.h>

#include <filesystem>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/ModuleResource.h"

using testing::HasSubstr;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

struct StateFolderCase {
  const char* name;
  std::string environment;   // in front of the command, with HOME= and XDG_STATE_HOME= as the case needs
  std::string expectedApp;   // relative to the case's folder; empty: the run must fail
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

}  // namespace
