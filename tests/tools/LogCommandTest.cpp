// `launcher log`: the console's log files read back as the remote client shows the stream, the
// newest file of an app by default, and followed across the start of a newer file.
#include <gmock/gmock.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "PtyProcess.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::LauncherResult;
using testing_support::PtyProcess;
using testing_support::RunLauncher;
using testing_support::TempDir;

/// Entries as the log writer leaves them: each display form followed by a line feed.
const std::string kLog =
    "<color=#FFFFFF>[10:00:00] first normal</color>\n\n"
    "<color=#FFEB04>* [10:00:01] a warning</color>\n\n"
    "<color=#FF0000>** [10:00:02] an error\nsecond line</color>\n\n"
    "<color=#63C5FF>*** engine says\n<i><color=#808080>Frame::One()\nFrame::Two()\n</color></i></color>\n"
    "<color=#00FFFF>= reply one\n= reply two\n</color>\n"
    "<color=#FFFFFF>[10:00:03] ctl \x1b[2J bad \xfe <u> end</color>\n\n";

// Creates the file when it is missing and adds to its end otherwise, so a test can grow a log as a
// running app would. The stream is a temporary that closes at the end of the statement, which puts
// the bytes in the file before the next line starts or checks a viewer.
void Append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Runs the viewer over `kLog` with one set of options at a time and compares the whole output, so
// a stray blank line, a leftover tag or a wrong order fails as well as missing text.
TEST(LogCommand, PrintsEachEntryFilteredAndEscaped) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  Append(file, kLog);
  // In the expected texts the escape byte becomes `^[`, the byte 0xFE, which is not valid UTF-8,
  // becomes U+FFFD, and `<u>` stays as text. Type names are taken in either case and as a comma
  // list. `--grep Two` matches a stack frame, so the entry is found by its stack even when
  // `--no-stack` folds that stack to a count.
  const struct {
    const char* options;
    std::string expected;
  } cases[] = {
      {"",
       "[10:00:00] first normal\n* [10:00:01] a warning\n** [10:00:02] an error\nsecond line\n*** engine says\n"
       "(2 stack frames)\n= reply one\n= reply two\n[10:00:03] ctl ^[[2J bad \xEF\xBF\xBD <u> end\n"},
      {"--stack --type engine", "*** engine says\nFrame::One()\nFrame::Two()\n"},
      {"--type error,OUTPUT", "** [10:00:02] an error\nsecond line\n= reply one\n= reply two\n"},
      {"--grep 'first|ctl'", "[10:00:00] first normal\n[10:00:03] ctl ^[[2J bad \xEF\xBF\xBD <u> end\n"},
      {"--grep Two --no-stack", "*** engine says\n(2 stack frames)\n"},
      {"--type warning --grep nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const LauncherResult result = RunLauncher("log " + file.string() + " --plain " + c.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.expected);
  }
  // The two failures have different statuses: 2 for an option value that is not understood, 1 for
  // a file that cannot be read.
  EXPECT_EQ(RunLauncher("log " + file.string() + " --type bogus").status, 2);
  EXPECT_EQ(RunLauncher("log " + (dir.Path() / "missing.log").string()).status, 1);
}

// The viewer runs on a pseudo-terminal without `--plain`, so the tags become escape sequences. The
// ten line feeds expected below are one each for the first entry and the warning, two for the
// error, three for the engine entry with its two frames, two for the replies and one for the last
// entry.
TEST(LogCommand, ColoursOnATerminalWithTheStreamsControlsEscaped) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  Append(file, kLog);
  PtyProcess viewer("log --stack " + file.string());
  // "end" is the last word of the last entry, so the whole log has been drawn once it shows.
  // Without `--follow` the viewer then finishes by itself with status 0.
  ASSERT_TRUE(viewer.WaitForText("end"));
  EXPECT_EQ(viewer.Exit(), 0);
  // The tag's hexadecimal colour is sent as decimal parts: #FF0000 gives 255;0;0, and the stack's
  // #808080 gives 128;128;128 after the italic sequence made from `<i>`.
  EXPECT_THAT(viewer.Screen(), HasSubstr("\x1b[38;2;255;0;0m** [10:00:02] an error"));
  EXPECT_THAT(viewer.Screen(), HasSubstr("\x1b[3m\x1b[38;2;128;128;128mFrame::One()"));
  EXPECT_THAT(viewer.Screen(), HasSubstr("ctl ^[[2J bad"));
  // The viewer writes escape sequences of its own, but the one inside the entry's text must reach
  // the terminal only in its `^[` form, or a log line could clear the screen.
  EXPECT_EQ(viewer.Screen().find("\x1b[2J"), std::string::npos);
  // As many lines as without colour: the reset at a line's end starts no blank line.
  EXPECT_EQ(std::count(viewer.Screen().begin(), viewer.Screen().end(), '\n'), 10) << viewer.Screen();
  // Colour and style are reset before the line break, so nothing carries over to the next line.
  // The carriage return is there because a terminal turns each line feed into both characters.
  EXPECT_THAT(viewer.Screen(), HasSubstr("first normal\x1b[39m\x1b[0m\r\n"));
}

// The same file is to be found in three ways: with no path, from the app's folder, and from the
// log folder itself.
TEST(LogCommand, OpensTheNewestFileOfTheSampleAppOrOfTheAppFolderGiven) {
  TempDir state;
  const auto app = state.Path() / "launcher" / "sample";
  const auto folder = app / "Persistent" / "Log";
  std::filesystem::create_directories(folder);
  // The later-named file is written first, so the other one has the newer modification time. The
  // viewer must go by the time in the name to choose this one.
  Append(folder / "2026-01-02-09-00-00.log", "<color=#FFFFFF>[09:00:00] newest</color>\n\n");
  Append(folder / "2026-01-01-23-59-59.log", "<color=#FFFFFF>[23:59:59] older</color>\n\n");
  // Moves the state folder into the temporary one, so the default lookup finds this
  // `launcher/sample` and not the logs of whoever runs the test.
  const std::string environment = "XDG_STATE_HOME=" + state.Path().string();
  const LauncherResult byDefault = RunLauncher("log --plain", "", environment);
  EXPECT_EQ(byDefault.status, 0);
  EXPECT_EQ(byDefault.output, "[09:00:00] newest\n");
  EXPECT_EQ(RunLauncher("log --plain " + app.string()).output, "[09:00:00] newest\n");
  EXPECT_EQ(RunLauncher("log --plain " + folder.string()).output, "[09:00:00] newest\n");

  // The folder is made again but left empty, which is an error with status 1 when not following.
  // `FollowWaitsForTheFirstFileAndWarnsOfOneOlderThanTheAppsStart` has the other outcome, where
  // the viewer waits.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const LauncherResult none = RunLauncher("log", "", environment);
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.output, HasSubstr("no log files in " + folder.string()));
}

// One viewer stays open for the whole test while the files grow under it, so each step depends on
// what the earlier ones left on the screen.
TEST(LogCommand, FollowFinishesTheCurrentFileThenMovesToTheNewerOne) {
  TempDir dir;
  const auto first = dir.Path() / "2026-01-01-10-00-00.log";
  const auto second = dir.Path() / "2026-01-01-10-05-00.log";
  Append(first, "<color=#FFFFFF>[0] before the last</color>\n\n<color=#FFFFFF>[1] first</color>\n\n");
  // `-n 1` limits only what is shown at the start: of the two entries already there, just the last
  // appears, while later ones are all shown as they come.
  PtyProcess viewer("log " + dir.Path().string() + " --follow --plain -n 1");
  ASSERT_TRUE(viewer.WaitForText("[1] first\r\n")) << viewer.Screen();
  EXPECT_EQ(viewer.Screen().find("[0]"), std::string::npos) << viewer.Screen();

  // An entry that arrives in two writes is shown once, whole.
  Append(first, "<color=#FFFFFF>[2] half");
  std::size_t from = viewer.Screen().size();
  // The wait is meant to run out: an entry without its closing tag is held back, and 300 ms gives
  // the viewer time to show it wrongly.
  EXPECT_FALSE(viewer.WaitForText("half", from, 300ms));
  // Its closing tag the last bytes written so far: complete, so shown without waiting for more.
  Append(first, " and the rest</color>");
  // `from` has not moved since the half entry, so this search covers everything drawn from then
  // on.
  ASSERT_TRUE(viewer.WaitForText("[2] half and the rest\r\n", from)) << viewer.Screen();

  // The current file's last entries and a newer file, both before the next look.
  Append(first, "\n\n<color=#FFFFFF>[3] last of the first</color>\n\n");
  Append(second, "<color=#FFFFFF>[4] in the second</color>\n\n");
  from = viewer.Screen().size();
  ASSERT_TRUE(viewer.WaitForText("[4] in the second\r\n", from)) << viewer.Screen();
  const std::string shown = viewer.Screen().substr(from);
  // Comparing the whole text since `from` proves the order: the rest of the old file, the line
  // naming the new one, then the new file's entry. The line feeds that ended entry [2] add no
  // blank line.
  EXPECT_EQ(
      shown,
      "[3] last of the first\r\n\u2500\u2500 the log goes on in 2026-01-01-10-05-00.log \u2500\u2500\r\n[4] in the "
      "second\r\n");

  Append(second, "<color=#FFFFFF>[5] later in the second</color>\n\n");
  EXPECT_TRUE(viewer.WaitForText("[5] later in the second\r\n", from)) << viewer.Screen();
  // The zero wait asks for the state at this moment: -2 stands apart from an exit status, as the
  // viewer is still following.
  EXPECT_EQ(viewer.Exit(0ms), -2) << "following goes on until interrupted";
}

// The stream mixes repeated lines with engine entries that do and do not report an exception,
// because an engine entry has no level of its own and `--level` must judge it by its text.
TEST(LogCommand, LevelsFoldsAndRunsOverARecordedStream) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  Append(
      file,
      "<color=#FFFFFF>[10:00:00] tick</color>\n\n"
      "<color=#FFFFFF>[10:00:00] tick</color>\n\n"
      "<color=#FFFFFF>[10:00:00] tick</color>\n\n"
      "<color=#FFEB04>* [10:00:01] low memory</color>\n\n"
      "<color=#63C5FF>*** NullReferenceError: Object reference not set to an instance of an object.\n"
      "<i><color=#808080>Deep::Inner(int)\nDeep::Outer()\nStartGame::StartGameGo()\n</color></i></color>\n"
      "<color=#63C5FF>*** Exception (std::runtime_error): bad state\n<i><color=#808080>Deep::Inner(int)\n</color></i>"
      "</color>\n"
      "<color=#63C5FF>*** StackOverflowException\n<i><color=#808080>Deep::Inner(int)\n</color></i></color>\n"
      "<color=#63C5FF>*** Saved with Error: disk full\n</color>\n"
      "<color=#63C5FF>*** a plain engine line: Errors are "
      "counted\n<i><color=#808080>Main::Boot()\n</color></i></color>\n"
      "<color=#FF0000>** [10:00:02] failed</color>\n\n"
      "<color=#FFFFFF>[10:00:03] tick</color>\n\n");
  // `--level` is a lowest level: WARNING also lets the error through. Engine entries pass as
  // errors when they open with an error or exception name, so "Saved with Error: disk full" and
  // "Errors are counted" stay out. `--collapse` folds equal entries, and the tick at 10:00:03
  // differs by its time. `-n` counts after filtering and folding: `-n 2 --type normal --collapse`
  // gives the folded row of three and the last tick, where two unfolded entries would give a
  // single 10:00:00 tick.
  const struct {
    const char* options;
    std::string expected;
  } cases[] = {
      {"--level error",
       "*** NullReferenceError: Object reference not set to an instance of an object.\n(3 stack frames)\n"
       "*** Exception (std::runtime_error): bad state\n(1 stack frame)\n*** StackOverflowException\n"
       "(1 stack frame)\n** [10:00:02] failed\n"},
      {"--level WARNING --grep 'memory|failed'", "* [10:00:01] low memory\n** [10:00:02] failed\n"},
      {"--level error --stack --grep Null",
       "*** NullReferenceError: Object reference not set to an instance of an "
       "object.\nDeep::Inner(int)\nDeep::Outer()\n"
       "StartGame::StartGameGo()\n"},
      {"--type normal", "[10:00:00] tick\n[10:00:00] tick\n[10:00:00] tick\n[10:00:03] tick\n"},
      {"--type normal --collapse", "[10:00:00] tick \u00D73\n[10:00:03] tick\n"},
      {"--collapse --type engine --grep plain", "*** a plain engine line: Errors are counted\n(1 stack frame)\n"},
      {"-n 2", "** [10:00:02] failed\n[10:00:03] tick\n"},
      {"-n 2 --type normal --collapse", "[10:00:00] tick \u00D73\n[10:00:03] tick\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const LauncherResult result = RunLauncher("log --plain " + file.string() + " " + c.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.expected);
  }
  // The time that `--time` puts in front is checked by its form alone, hours to milliseconds, and
  // not by its value.
  const LauncherResult timed = RunLauncher("log --plain --time --type warning " + file.string());
  EXPECT_THAT(timed.output,
              testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\* \\[10:00:01\\] low memory\n"));
  EXPECT_EQ(RunLauncher("log " + file.string() + " --level fatal").status, 2);
}

// Reads a folder of four files as one stream, in which a line before each file's entries says
// whether a new run begins there or the log goes on.
TEST(LogCommand, AllFilesInOrderWithEachRunMarkedAndTheLastEntriesOrThoseSinceATime) {
  TempDir dir;
  // A file that opens with this entry is announced as the start of a run. It is a reply, so
  // `--type normal` hides it, yet the announcement still appears.
  const std::string started = "<color=#00FFFF>= \u5f00\u59cb\u5f02\u6b65\u5199\u5165Log\n</color>\n";
  Append(dir.Path() / "2026-01-01-10-00-00.log", started + "<color=#FFFFFF>[10:00:01] one</color>\n\n");
  // Without the opening entry, this file counts as a continuation of the run before it.
  Append(dir.Path() / "2026-01-01-10-30-00.log", "<color=#FFFFFF>[10:30:00] two</color>\n\n");
  // Two apps that started in the same second: the second file has a number after the time.
  Append(dir.Path() / "2026-01-01-11-00-00.log", started + "<color=#FFFFFF>[11:00:00] three</color>\n\n");
  // The numbered file must come after the plain one. Comparing whole names byte by byte would
  // reverse them, since '-' sorts before '.'.
  Append(dir.Path() / "2026-01-01-11-00-00-1.log", started + "<color=#FFFFFF>[11:00:05] four</color>\n\n");
  const std::string run = "\u2500\u2500 a run starts writing its log: ";
  const std::string on = "\u2500\u2500 the log goes on in ";
  const std::string end = " \u2500\u2500\n";
  // With `-n 2` only the files of the two entries kept are announced. `--since` reads across files
  // without `--all`, and 100000 days, over 270 years, reaches back before them all. With no
  // options only the newest file is read, the numbered one, and no announcement is made.
  const struct {
    std::string options;
    std::string expected;
  } cases[] = {
      {"--all --type normal", run + "2026-01-01-10-00-00.log" + end + "[10:00:01] one\n" + on +
                                  "2026-01-01-10-30-00.log" + end + "[10:30:00] two\n" + run +
                                  "2026-01-01-11-00-00.log" + end + "[11:00:00] three\n" + run +
                                  "2026-01-01-11-00-00-1.log" + end + "[11:00:05] four\n"},
      {"--all --type normal --collapse", run + "2026-01-01-10-00-00.log" + end + "[10:00:01] one\n" + on +
                                             "2026-01-01-10-30-00.log" + end + "[10:30:00] two\n" + run +
                                             "2026-01-01-11-00-00.log" + end + "[11:00:00] three\n" + run +
                                             "2026-01-01-11-00-00-1.log" + end + "[11:00:05] four\n"},
      {"--all --type normal -n 2", run + "2026-01-01-11-00-00.log" + end + "[11:00:00] three\n" + run +
                                       "2026-01-01-11-00-00-1.log" + end + "[11:00:05] four\n"},
      // From the file in force at that time, whose entries before it are left out.
      {"--type normal --since '2026-01-01 10:45'", on + "2026-01-01-10-30-00.log" + end + run +
                                                       "2026-01-01-11-00-00.log" + end + "[11:00:00] three\n" + run +
                                                       "2026-01-01-11-00-00-1.log" + end + "[11:00:05] four\n"},
      {"--type normal --since 100000d", run + "2026-01-01-10-00-00.log" + end + "[10:00:01] one\n" + on +
                                            "2026-01-01-10-30-00.log" + end + "[10:30:00] two\n" + run +
                                            "2026-01-01-11-00-00.log" + end + "[11:00:00] three\n" + run +
                                            "2026-01-01-11-00-00-1.log" + end + "[11:00:05] four\n"},
      {"", "= \u5f00\u59cb\u5f02\u6b65\u5199\u5165Log\n[11:00:05] four\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const LauncherResult result = RunLauncher("log --plain " + dir.Path().string() + " " + c.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.expected);
  }
  // A word and a date without its day are both refused as option errors, not taken as some default
  // time.
  EXPECT_EQ(RunLauncher("log " + dir.Path().string() + " --since yesterday").status, 2);
  EXPECT_EQ(RunLauncher("log " + dir.Path().string() + " --since 2026-01").status, 2);

  // An entry's time past midnight is on the day after its file began.
  TempDir late;
  // The file starts at 23:59:58, so 23:59:59 is still on the first of January, while 00:00:01 is
  // earlier than the start and so falls on the second. The limit equals that entry's time, which
  // shows that `--since` includes the moment it names.
  Append(late.Path() / "2026-01-01-23-59-58.log",
         "<color=#FFFFFF>[23:59:59] before</color>\n\n<color=#FFFFFF>[00:00:01] after midnight</color>\n\n");
  EXPECT_EQ(RunLauncher("log --plain " + late.Path().string() + " --since '2026-01-02 00:00:01'").output,
            "[00:00:01] after midnight\n");

  // A clock time alone is today's.
  TempDir today;
  char name[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The file is named for midnight of the current local day, so its entries, in rising order, all
  // belong to today whenever the test runs.
  std::strftime(name, sizeof name, "%Y-%m-%d-00-00-00.log", &local);
  Append(today.Path() / name,
         "<color=#FFFFFF>[00:00:01] early</color>\n\n<color=#FFFFFF>[12:30:00] noon</color>\n\n"
         "<color=#FFFFFF>[23:59:59] late</color>\n\n");
  // The 23:59:59 entry is usually still ahead of the clock and is shown all the same: `--since`
  // sets no upper end.
  EXPECT_EQ(RunLauncher("log --plain " + today.Path().string() + " --since 12:00").output,
            "[12:30:00] noon\n[23:59:59] late\n");
}

TEST(LogCommand, AnEntryLongerThanTheBoundIsShownCutWithItsSize) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  const std::size_t size = 3 * (std::size_t{1} << 20);
  // The opening tag is 15 bytes long, so tag and filler together make exactly `size`, 3145728
  // bytes.
  Append(file, "<color=#FFFFFF>" + std::string(size - 15, 'x'));  // no end, no line break
  Append(file, "</color>\n\n<color=#FFFFFF>after</color>\n\n");
  const LauncherResult result = RunLauncher("log --plain " + file.string());
  EXPECT_EQ(result.status, 0);
  // The size reported is that of the whole entry, tags included: 3145728 and the 8 bytes of
  // `</color>` make 3145736. The entry after it must still be found and shown.
  EXPECT_THAT(result.output, HasSubstr("\n[cut: the entry holds " + std::to_string(size + 8) +
                                       " bytes; the first 1048576 are shown]\nafter\n"));
  // The 200 bytes over the bound leave room for the notice and the last entry, but not for more of
  // the long one.
  EXPECT_LT(result.output.size(), (std::size_t{1} << 20) + 200);
}

TEST(LogCommand, FollowWaitsForTheFirstFileAndWarnsOfOneOlderThanTheAppsStart) {
  TempDir dir;
  const auto folder = dir.Path() / "Persistent" / "Log";
  std::filesystem::create_directories(folder);
  {
    // The log folder exists but is empty. The viewer must keep running and pick up the file made
    // while it waits. The block ends this viewer before the next part.
    PtyProcess viewer("log " + dir.Path().string() + " --follow --plain");
    ASSERT_TRUE(viewer.WaitForText("waiting for the first log file")) << viewer.Screen();
    Append(folder / "2026-01-01-10-00-00.log", "<color=#FFFFFF>[10:00:00] at last</color>\n\n");
    EXPECT_TRUE(viewer.WaitForText("[10:00:00] at last\r\n")) << viewer.Screen();
  }
  // The app ran after its newest file started, without "log": that run is not writing one.
  TempDir state;
  const auto sample = state.Path() / "launcher" / "sample";
  // A real run of one frame, so that the app has a last start, later than the time in the name of
  // the file added below.
  ASSERT_EQ(RunLauncher("run --frames 1", "", "XDG_STATE_HOME=" + state.Path().string()).status, 0);
  std::filesystem::create_directories(sample / "Persistent" / "Log");
  Append(sample / "Persistent" / "Log" / "2026-01-01-10-00-00.log", "<color=#FFFFFF>[10:00:00] old</color>\n\n");
  PtyProcess viewer("log " + sample.string() + " --follow --plain");
  EXPECT_TRUE(viewer.WaitForText("started before the app's last start")) << viewer.Screen();
  // A name without a time says nothing of when the file started.
  const auto notes = sample / "Persistent" / "Log" / "notes.log";
  Append(notes, "<color=#FFFFFF>[10:00:00] notes</color>\n\n");
  PtyProcess unnamed("log " + notes.string() + " --follow --plain");
  // The entry is awaited first, so the viewer is known to have opened the file. The check after it
  // searches from offset 0, so a warning printed before the entry would be found too.
  ASSERT_TRUE(unnamed.WaitForText("notes\r\n")) << unnamed.Screen();
  EXPECT_FALSE(unnamed.WaitForText("started before", 0, 300ms)) << unnamed.Screen();
}

}  // namespace
