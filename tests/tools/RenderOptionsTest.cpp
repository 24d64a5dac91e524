// `launcher run --screenshot` and `--window` end to end: pictures of the sample tour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "EngineFixture.h"
#include "engine/render/Png.h"

namespace {

int RunLauncher(const std::string& arguments) {
  return std::system((std::string(TESSERA_LAUNCHER) + " run " + arguments + " >/dev/null 2>&1").c_str());
}

TEST(RenderOptionsTest, ScreenshotAndRecordWritePicturesOfTheRequestedSize) {
  testing_support::TempDir dir;
  const auto shot = dir.Path() / "shot.png";
  ASSERT_EQ(RunLauncher("--frames 3 --width 64 --height 36 --screenshot " + shot.string() + " --record " +
                        (dir.Path() / "frames").string()),
            0);
  const auto picture = engine::render::ReadPng(shot);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 64);
  EXPECT_EQ(picture->Height(), 36);
  EXPECT_EQ(picture->GetPixel(32, 30).a, 255);  // every frame is opaque
  for (const char* frame : {"frame_000000.png", "frame_000001.png", "frame_000002.png"})
    EXPECT_TRUE(engine::render::ReadPng(dir.Path() / "frames" / frame)) << frame;
  EXPECT_NE(RunLauncher("--screenshot " + shot.string()), 0) << "a screenshot needs --frames";
}

#if !TESSERA_WINDOW
TEST(RenderOptionsTest, WindowIsRefusedWhenBuiltWithoutIt) {
  const std::string output = std::string(TESSERA_LAUNCHER) + " run --window --frames 1 2>&1";
  EXPECT_EQ(std::system((output + " | grep -q 'built without the window'").c_str()), 0);
  EXPECT_NE(std::system((output + " >/dev/null").c_str()), 0);
}
#else
TEST(RenderOptionsTest, WindowFailsClearlyWithoutADisplay) {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ") + TESSERA_LAUNCHER +
                              " run --window --frames 1 2>&1 | grep -q 'no display'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(RenderOptionsTest, WindowRunsUnderAVirtualDisplay) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  testing_support::TempDir dir;
  const auto output = dir.Path() / "output.txt";
  // The display stack (X11, D-Bus, the GL driver SDL loads) keeps allocations for the process's
  // life, which a leak check would report as ours.
  const std::string command =
      std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" xvfb-run -a -s '-screen 0 800x600x24' ") +
      TESSERA_LAUNCHER + " run --window --frames 20 --device phone-720p --width 180 --height 320 --screenshot " +
      (dir.Path() / "shot.png").string() + " >" + output.string() + " 2>&1";
  // Concurrent virtual displays can collide while they start; a second attempt tells that apart
  // from a window that does not work.
  int status = std::system(command.c_str());
  if (status != 0) status = std::system(command.c_str());
  std::ifstream in(output);
  EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The boot turns a portrait device's screen to landscape, and the window's picture turns with it.
  const auto picture = engine::render::ReadPng(dir.Path() / "shot.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 320);
  EXPECT_EQ(picture->Height(), 180);
}
#endif

}  // namespace
