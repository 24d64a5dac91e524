// `launcher run` as the README promises it: recordings that repeat, a recording that shows its
// progress and how to make a video of it, colour decided per stream, and a window that refuses a
// driver which shows nothing and whose library only `--window` loads.
#include <gmock/gmock.h>

#include <fstream>

#include "EngineFixture.h"
#include "LauncherProcess.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::ReadAll;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

/// What a shell command line wrote to a terminal given for its standard streams (those it does not
/// redirect elsewhere).
std::string Terminal(const std::string& environment, const std::string& command) {
  const std::string line = "script -qec '" + environment + " " + command + "' /dev/null 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(RunPictures, ARecordingIsTheSameEveryTimeAndTheSeedChoosesIt) {
  TempDir dir;
  // Frame 285 at 30 frames a second is inside the tour's third transition, whose order is Random.
  const std::string run = "run --frames 285 --fps 30 --width 160 --height 90 --screenshot ";
  for (const char* name : {"a.png", "b.png"}) ASSERT_EQ(RunLauncher(run + (dir.Path() / name).string()).status, 0);
  ASSERT_EQ(RunLauncher(run + (dir.Path() / "seed7.png").string() + " --seed 7").status, 0);
  const auto result = RunLauncher(run + (dir.Path() / "seed0.png").string() + " --seed 0");
  ASSERT_THAT(result.output, HasSubstr("behind Random")) << "the pictures must show a Random transition";
  EXPECT_EQ(ReadAll(dir.Path() / "a.png"), ReadAll(dir.Path() / "b.png"));
  EXPECT_EQ(ReadAll(dir.Path() / "a.png"), ReadAll(dir.Path() / "seed0.png")) << "the default seed is 0";
  EXPECT_NE(ReadAll(dir.Path() / "a.png"), ReadAll(dir.Path() / "seed7.png"));
}

TEST(RunPictures, ARecordingShowsItsProgressOnATerminalAndEndsWithHowToMakeAVideo) {
  TempDir dir;
  const auto frames = dir.Path() / "frames";
  const std::string record =
      std::string(TESSERA_LAUNCHER) + " run --frames 5 --fps 25 --width 32 --height 18 --record " + frames.string();
  const std::string shown = Terminal("", record);
  EXPECT_THAT(shown, HasSubstr("\rframe 5/5"));
  EXPECT_THAT(shown, HasSubstr(" left"));
  const std::string hint = "wrote 5 frames to " + frames.string() + "; a video of them: ffmpeg -framerate 25 -i " +
                           (frames / "frame_%06d.png").string();
  EXPECT_THAT(shown, HasSubstr(hint));

  // Off a terminal: no progress line, the hint all the same.
  const auto plain = RunLauncher("run --frames 5 --fps 25 --width 32 --height 18 --record " + frames.string());
  EXPECT_THAT(plain.output, Not(HasSubstr("\rframe")));
  EXPECT_THAT(plain.output, HasSubstr(hint));
}

TEST(RunTerminal, ColourIsDecidedForEachStreamAndHonoursNoColorAndDumbTerminals) {
  TempDir app;
  std::filesystem::create_directories(app.Path() / "Resources");  // the boot fails: an error on stderr
  const std::string run = std::string(TESSERA_LAUNCHER) + " run --frames 2 --fps 240 --app " + app.Path().string();
  const std::string red = "\x1b[31m[exception]";
  EXPECT_THAT(Terminal("", run), HasSubstr(red));
  EXPECT_THAT(Terminal("", run + " --color never"), Not(HasSubstr("\x1b[")));
  EXPECT_THAT(Terminal("NO_COLOR=1", run), Not(HasSubstr("\x1b[")));
  EXPECT_THAT(Terminal("TERM=dumb", run), Not(HasSubstr("\x1b[")));
  EXPECT_THAT(Terminal("NO_COLOR=1", run + " --color always"), HasSubstr(red));
  // Standard error on a file while standard output is the terminal: the file gets no escapes.
  const auto errors = app.Path() / "errors";
  Terminal("", run + " 2>" + errors.string());
  EXPECT_THAT(ReadAll(errors), HasSubstr("[exception]"));
  EXPECT_THAT(ReadAll(errors), Not(HasSubstr("\x1b[")));
  EXPECT_THAT(RunLauncher("run --frames 2 --fps 240 --app " + app.Path().string()).output, Not(HasSubstr("\x1b[")));
}

#if TESSERA_WINDOW
TEST(RunTerminal, AWindowRefusesADriverThatShowsNothingUnlessItIsNamed) {
  const auto refused = RunLauncher("run --window --frames 1 --width 64 --height 36", "",
                                   "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=/tmp");
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.output, HasSubstr("--window: no display to open a window on"));
  // The drivers load the display stack (the GL driver among them), whose allocations stay for the
  // process's life and which a leak check would report as ours.
  for (const char* driver : {"offscreen", "dummy"}) {
    const auto named = RunLauncher("run --window --frames 1 --width 64 --height 36", "",
                                   std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" env -u DISPLAY -u "
                                               "WAYLAND_DISPLAY XDG_RUNTIME_DIR=/tmp SDL_VIDEODRIVER=") +
                                       driver);
    EXPECT_EQ(named.status, 0) << driver << ": " << named.output;
  }
}
#endif

// The loader names every object it maps (LD_DEBUG=files); the window's library and the display
// stack behind it are for `--window` alone.
TEST(RunTerminal, OnlyTheWindowLoadsTheWindowLibrary) {
  const std::string traced = "LD_DEBUG=files env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/tmp";
  for (const char* arguments : {"--help", "run --frames 1 --width 64 --height 36", "crc32 --text abc"}) {
    const auto result = RunLauncher(arguments, "", traced);
    EXPECT_EQ(result.status, 0) << arguments;
    EXPECT_THAT(result.output, HasSubstr("generating link map")) << arguments;  // the trace is there
    EXPECT_THAT(result.output, Not(HasSubstr("libSDL2"))) << arguments;
  }
#if TESSERA_WINDOW
  const auto windowed = RunLauncher("run --window --frames 1 --width 64 --height 36", "",
                                    "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" SDL_VIDEODRIVER=dummy " + traced);
  EXPECT_EQ(windowed.status, 0) << windowed.output;
  EXPECT_THAT(windowed.output, HasSubstr("libSDL2-2.0.so.0"));
#endif
}

}  // namespace
