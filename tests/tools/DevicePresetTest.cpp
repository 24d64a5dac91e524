// `launcher run --device`: each preset gives the console the scale its device's density gives,
// and the platform that decides the paths, the splash order and the gestures.
#include "DevicePreset.h"

#include <gmock/gmock.h>

#include <set>

#include "Debuger/AsyncLog.h"
#include "Debuger/Console.h"
#include "Debuger/ConsoleWindow.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "engine/render/Png.h"

namespace {

using engine::RuntimePlatform;
using engine::ScreenOrientation;
using Zelvane::Debuger::Console;
using Zelvane::Debuger::ConsoleWindow;

struct Expected {
  const char* name;
  int width, height;
  float scale;  // dpi / 100 x 0.5 off the editor, at the size the console first saw
  RuntimePlatform platform;
  ScreenOrientation orientation;
};

// Worked by hand from the densities of the devices, not from the table under test.
constexpr Expected kExpected[] = {
    {"phone-720p", 720, 1280, 1.6f, RuntimePlatform::Android, ScreenOrientation::Portrait},
    {"phone-1080p", 1080, 1920, 2.2f, RuntimePlatform::Android, ScreenOrientation::Portrait},
    {"phone-1080p-landscape", 1920, 1080, 2.2f, RuntimePlatform::Android, ScreenOrientation::LandscapeLeft},
    {"phone-1440p", 1440, 2560, 2.8f, RuntimePlatform::Android, ScreenOrientation::Portrait},
    {"phone-1170p", 1170, 2532, 2.3f, RuntimePlatform::IPhonePlayer, ScreenOrientation::Portrait},
    {"tablet-8in", 1200, 1920, 1.4f, RuntimePlatform::Android, ScreenOrientation::Portrait},
    {"tablet-10in", 1600, 2560, 1.5f, RuntimePlatform::Android, ScreenOrientation::Portrait},
    {"tablet-10in-landscape", 2560, 1600, 1.5f, RuntimePlatform::Android, ScreenOrientation::LandscapeLeft},
    {"tablet-11in-landscape", 2388, 1668, 1.32f, RuntimePlatform::IPhonePlayer, ScreenOrientation::LandscapeLeft},
    {"desktop", 1280, 720, 0.96f, RuntimePlatform::LinuxPlayer, ScreenOrientation::AutoRotation},
};

TEST(DevicePreset, EachGivesTheScreenPlatformAndConsoleScaleOfItsDevice) {
  for (const Expected& expected : kExpected) {
    SCOPED_TRACE(expected.name);
    const launcher::DevicePreset* preset = launcher::FindDevicePreset(expected.name);
    ASSERT_NE(preset, nullptr);
    testing_support::TempDir dir;
    engine::EngineConfig config;
    config.appFolder = dir.Path();
    launcher::ApplyDevicePreset(config, *preset);
    engine::Engine engine(config);
    Console::ScreenRawSize = 0;  // as in a fresh process: the console records the screen it starts on
    ASSERT_TRUE(Console::Instance());

    EXPECT_EQ(engine::Screen::Width(), expected.width);
    EXPECT_EQ(engine::Screen::Height(), expected.height);
    EXPECT_EQ(engine::Screen::Orientation(), expected.orientation);
    EXPECT_EQ(engine::App::Platform(), expected.platform);
    EXPECT_NEAR(ConsoleWindow::UIScale(), expected.scale, 1e-5);
    EXPECT_EQ(Zelvane::Debuger::AsyncLogFile::DefaultFolder(), dir.Path() / "Persistent" / "Log");
    engine.Shutdown();
  }
}

TEST(DevicePreset, NamesAreUniqueEveryHandheldHasBothWaysUpAndGivenFiguresOverrideTheDevice) {
  std::set<std::string_view> names;
  for (const auto& preset : launcher::DevicePresets()) {
    EXPECT_TRUE(names.insert(preset.name).second) << preset.name;
    if (preset.platform == RuntimePlatform::LinuxPlayer) continue;
    const std::string name(preset.name);
    const bool landscape = name.ends_with("-landscape");
    const auto* turned = launcher::FindDevicePreset(landscape ? name.substr(0, name.size() - 10) : name + "-landscape");
    ASSERT_NE(turned, nullptr) << name;
    EXPECT_EQ(turned->width, preset.height) << name;
    EXPECT_EQ(turned->dpi, preset.dpi) << name;
    EXPECT_EQ(landscape, preset.width > preset.height) << name;
  }
  EXPECT_EQ(launcher::FindDevicePreset("phone"), nullptr);

  engine::EngineConfig config;
  launcher::ApplyDevicePreset(config, *launcher::FindDevicePreset("phone-1080p"), {}, 1000, 200.0f);
  EXPECT_EQ(config.screenWidth, 1080);
  EXPECT_EQ(config.screenHeight, 1000);
  EXPECT_EQ(config.dpi, 200.0f);
  EXPECT_EQ(config.platform, RuntimePlatform::Android);
}

TEST(DevicePreset, RunTakesADeviceListsThePresetsAndRefusesUnknownOnes) {
  const auto help = testing_support::RunLauncher("run --help");
  EXPECT_EQ(help.status, 0);
  for (const auto& preset : launcher::DevicePresets())
    EXPECT_THAT(help.output, testing::HasSubstr(std::string(preset.name)));

  testing_support::TempDir dir;
  const auto shot = dir.Path() / "shot.png";
  const auto run =
      testing_support::RunLauncher("run --device phone-720p-landscape --frames 1 --screenshot " + shot.string());
  EXPECT_EQ(run.status, 0) << run.output;
  const auto picture = engine::render::ReadPng(shot);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 1280);
  EXPECT_EQ(picture->Height(), 720);

  const auto unknown = testing_support::RunLauncher("run --device phone-9000p --frames 1");
  EXPECT_NE(unknown.status, 0);
  EXPECT_THAT(unknown.output, testing::HasSubstr("phone-1080p")) << "the error names the presets";
  EXPECT_NE(testing_support::RunLauncher("run --dpi 0 --frames 1").status, 0);
}

}  // namespace
