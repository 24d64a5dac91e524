// `launcher log`: the console's log files read back as the remote client shows the stream, the
// newest file of an app by default, and followed across the start of a newer file.
#include <gmock/gmock.h>

#include <algorithm>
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
    "<color=#FFFFFF>[10:00:03] ctl \x1b[2J bad \xfe end</color>\n\n";

// The stream closes at the end of the statement, so a viewer that is following the file can see
// the text as soon as this returns. The file is created if need be, its folder is not.
void Append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Compares whole outputs, so a stray blank line or leftover tag fails. An escape byte is shown as
// ^[ and the invalid byte \xfe as the UTF-8 replacement character, EF BF BD.
TEST(LogCommand, PrintsEachEntryFilteredAndEscaped) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  Append(file, kLog);
  // "error,OUTPUT" shows that types combine and ignore case. "--grep Two" matches text found only
  // in a stack frame, yet --no-stack prints "(2 stack frames)", so the search has to see the
  // frames before they are folded. A filter that matches nothing prints nothing and still
  // succeeds.
  const struct {
    const char* options;
    std::string expected;
  } cases[] = {
      {"",
       "[10:00:00] first normal\n* [10:00:01] a warning\n** [10:00:02] an error\nsecond line\n*** engine says\n"
       "Frame::One()\nFrame::Two()\n= reply one\n= reply two\n[10:00:03] ctl ^[[2J bad \xEF\xBF\xBD end\n"},
      {"--type error,OUTPUT", "** [10:00:02] an error\nsecond line\n= reply one\n= reply two\n"},
      {"--grep 'first|ctl'", "[10:00:00] first normal\n[10:00:03] ctl ^[[2J bad \xEF\xBF\xBD end\n"},
      {"--grep Two --no-stack", "*** engine says\n(2 stack frames)\n"},
      {"--type warning --grep nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const LauncherResult result = RunLauncher("log " + file.string() + " --plain " + c.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.expected);
  }
  // An unknown type is a usage error, 2, while a file that is not there is a failure of the work,
  // 1.
  EXPECT_EQ(RunLauncher("log " + file.string() + " --type bogus").status, 2);
  EXPECT_EQ(RunLauncher("log " + (dir.Path() / "missing.log").string()).status, 1);
}

TEST(LogCommand, ColoursOnATerminalWithTheStreamsControlsEscaped) {
  TempDir dir;
  const auto file = dir.Path() / "2026-01-01-10-00-00.log";
  // The entries show as 1, 1, 2, 3, 2 and 1 lines, which makes the ten line feeds counted below.
  Append(file, kLog);
  // The viewer gets a terminal here and no --plain, which is what turns the colours on.
  PtyProcess viewer("log " + file.string());
  // "end" is the last word of the last entry, so once it shows, the whole log has been printed.
  ASSERT_TRUE(viewer.WaitForText("end"));
  EXPECT_EQ(viewer.Exit(), 0);
  // The tag's hexadecimal colour becomes a decimal triple: #FF0000 is 255;0;0, and #808080 in the
  // next check is 128;128;128.
  EXPECT_THAT(viewer.Screen(), HasSubstr("\x1b[38;2;255;0;0m** [10:00:02] an error"));
  EXPECT_THAT(viewer.Screen(), HasSubstr("\x1b[3m\x1b[38;2;128;128;128mFrame::One()"));
  EXPECT_THAT(viewer.Screen(), HasSubstr("ctl ^[[2J bad"));
  // The clear-screen sequence inside the log entry must not reach the terminal as a real control,
  // even though the viewer sends escape sequences of its own.
  EXPECT_EQ(viewer.Screen().find("\x1b[2J"), std::string::npos);
  // As many lines as without colour: the reset at a line's end starts no blank line.
  EXPECT_EQ(std::count(viewer.Screen().begin(), viewer.Screen().end(), '\n'), 10) << viewer.Screen();
  // The colour is closed before the line ends, so it cannot run into the next line. The terminal
  // turns the line feed into \r\n.
  EXPECT_THAT(viewer.Screen(), HasSubstr("first normal\x1b[39m\x1b[0m\r\n"));
}

TEST(LogCommand, OpensTheNewestFileOfTheSampleAppOrOfTheAppFolderGiven) {
  TempDir state;
  const auto app = state.Path() / "launcher" / "sample";
  const auto folder = app / "Persistent" / "Log";
  std::filesystem::create_directories(folder);
  // The file with the later date in its name is written first, so choosing by time of writing
  // would tend to pick the wrong one.
  Append(folder / "2026-01-02-09-00-00.log", "<color=#FFFFFF>[09:00:00] newest</color>\n\n");
  Append(folder / "2026-01-01-23-59-59.log", "<color=#FFFFFF>[23:59:59] older</color>\n\n");
  // Points the default app folder into the test's own, so logs of real runs on this machine are
  // neither read nor needed.
  const std::string environment = "XDG_STATE_HOME=" + state.Path().string();
  const LauncherResult byDefault = RunLauncher("log --plain", "", environment);
  EXPECT_EQ(byDefault.status, 0);
  EXPECT_EQ(byDefault.output, "[09:00:00] newest\n");
  // An app folder and its log folder are both accepted, and lead to the same file.
  EXPECT_EQ(RunLauncher("log --plain " + app.string()).output, "[09:00:00] newest\n");
  EXPECT_EQ(RunLauncher("log --plain " + folder.string()).output, "[09:00:00] newest\n");

  // The folder is emptied but kept, so the error is about missing log files and not about a
  // missing folder.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const LauncherResult none = RunLauncher("log", "", environment);
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.output, HasSubstr("no log files in " + folder.string()));
}

TEST(LogCommand, FollowFinishesTheCurrentFileThenMovesToTheNewerOne) {
  TempDir dir;
  const auto first = dir.Path() / "2026-01-01-10-00-00.log";
  const auto second = dir.Path() / "2026-01-01-10-05-00.log";
  Append(first, "<color=#FFFFFF>[1] first</color>\n\n");
  PtyProcess viewer("log " + dir.Path().string() + " --follow --plain");
  // Waiting for the first entry makes sure the viewer is already following, so the writes below
  // arrive as news and not as part of its first read.
  ASSERT_TRUE(viewer.WaitForText("[1] first\r\n")) << viewer.Screen();

  // An entry that arrives in two writes is shown once, whole.
  Append(first, "<color=#FFFFFF>[2] half");
  std::size_t from = viewer.Screen().size();
  // Half an entry must stay hidden. The wait runs its full 300 ms when all is well, and starts at
  // `from` to ignore text already on the screen.
  EXPECT_FALSE(viewer.WaitForText("half", from, 300ms));
  Append(first, " and the rest</color>\n\n");
  ASSERT_TRUE(viewer.WaitForText("[2] half and the rest\r\n", from)) << viewer.Screen();

  // The current file's last entries and a newer file, both before the next look.
  Append(first, "<color=#FFFFFF>[3] last of the first</color>\n\n");
  // The appearance of a newer file must not make the viewer drop what it has not yet read of the
  // current one.
  Append(second, "<color=#FFFFFF>[4] in the second</color>\n\n");
  from = viewer.Screen().size();
  ASSERT_TRUE(viewer.WaitForText("[4] in the second\r\n", from)) << viewer.Screen();
  const std::string shown = viewer.Screen().substr(from);
  // An exact comparison also catches a repeated entry or any notice printed at the change of file.
  EXPECT_EQ(shown, "[3] last of the first\r\n[4] in the second\r\n");

  // Shows that the viewer goes on following the second file after the move, and has not just
  // printed it once.
  Append(second, "<color=#FFFFFF>[5] later in the second</color>\n\n");
  EXPECT_TRUE(viewer.WaitForText("[5] later in the second\r\n", from)) << viewer.Screen();
  EXPECT_EQ(viewer.Exit(0ms), -2) << "following goes on until interrupted";
}

}  // namespace
