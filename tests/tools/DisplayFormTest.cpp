// The display rules the remote client and the log viewer share: what reaches the terminal of a
// display form, how a captured stack folds, and which text the filters look at.
#include "DisplayForm.h"

#include <gmock/gmock.h>

namespace {

using launcher::DisplayFormToTerminal;
using launcher::FoldStackBlocks;
using launcher::Level;
using launcher::MakeMessageFilter;
using launcher::MessageLevel;
using launcher::ViewOptions;

TEST(DisplayForm, ControlsThatCameWithTheTextAreShownEscaped) {
  const struct {
    std::string form;
    std::string shown;
  } cases[] = {
      {std::string("a\0b", 3), "a^@b\n"},
      {"\x01\x1a\x1b\x1f", "^A^Z^[^_\n"},
      {"tab\tand space kept", "tab\tand space kept\n"},
      {"del \x7f", "del ^?\n"},
      {"C1 \xc2\x80 \xc2\x9b \xc2\x9f", "C1 \\u0080 \\u009B \\u009F\n"},
      {"not C1: \xc2\xa0 \xc3\x80", "not C1: \xc2\xa0 \xc3\x80\n"},
      {"bad \xff \xc2", "bad \xEF\xBF\xBD \xEF\xBF\xBD\n"},
      {"ends\n", "ends\n"},
      {"<color=#FF0000>red</color>\n", "red\n"},
      {"<color=#FF000080>alpha</color>", "alpha\n"},
      {"<color=#FF00>short</color> <color=#GG0000>x</color> <u>u</u> a<b",
       "<color=#FF00>short <color=#GG0000>x <u>u</u> a<b\n"},
      {"<i>it</i><b>bold</b>", "itbold\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayFormToTerminal(c.form, false), c.shown) << testing::PrintToString(c.form);
}

TEST(DisplayForm, TagsBecomeTheTerminalsOwnEscapes) {
  const struct {
    std::string form;
    std::string shown;
  } cases[] = {
      {"<color=#FF8000>a</color>\n", "\x1b[38;2;255;128;0ma\x1b[39m\n\x1b[0m"},
      // An inner colour's end goes back to the outer one.
      {"<color=#0000FF>a<color=#00FF00>b</color>c</color>",
       "\x1b[38;2;0;0;255ma\x1b[38;2;0;255;0mb\x1b[38;2;0;0;255mc\x1b[39m\x1b[0m\n"},
      {"</color>x", "\x1b[39mx\x1b[0m\n"},
      {"<i>i</i><b>b</b>", "\x1b[3mi\x1b[23m\x1b[1mb\x1b[22m\x1b[0m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayFormToTerminal(c.form, true), c.shown) << testing::PrintToString(c.form);
}

TEST(DisplayForm, AFoldedStackCountsItsFrames) {
  const std::string open = "*** boom\n<i><color=#808080>";
  const std::string close = "</color></i>";
  const struct {
    std::string form;
    std::string folded;
  } cases[] = {
      {open + "A()\nB()\n" + close, open + "(2 stack frames)" + close},
      {open + "A()\nB()" + close, open + "(2 stack frames)" + close},
      {open + "A()\n" + close, open + "(1 stack frame)" + close},
      {open + close, open + "(0 stack frames)" + close},
      {open + "A()\n" + close + " then" + open + "B()\nC()\nD()\n" + close,
       open + "(1 stack frame)" + close + " then" + open + "(3 stack frames)" + close},
      {open + "A()\n", open + "A()\n"},  // a block that never closes is left as it is
  };
  for (const auto& c : cases) EXPECT_EQ(FoldStackBlocks(c.form), c.folded) << c.form;
}

TEST(DisplayForm, GrepSearchesThePlainTextWithTheWholeStack) {
  const std::string entry = "<color=#63C5FF>*** boom\n<i><color=#808080>Frame::Deep()\n</color></i></color>";
  const struct {
    const char* grep;
    bool kept;
  } cases[] = {
      {"Deep", true},  // a frame's name finds the entry, which is still shown folded
      {"^\\*\\*\\* boom", true},
      {"808080|color", false},  // the tags are not the text
      {"stack frame", false},   // nor is what folding writes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grep);
    ViewOptions options;
    options.grep = c.grep;
    const auto shown = MakeMessageFilter(options).Apply(entry);
    ASSERT_EQ(shown.has_value(), c.kept);
    if (shown) {
      EXPECT_THAT(*shown, testing::HasSubstr("(1 stack frame)"));
    }
  }
  ViewOptions escaped;
  escaped.grep = "\\^\\[";  // the text as shown: a control character in caret form
  EXPECT_TRUE(MakeMessageFilter(escaped).Apply("<color=#FFFFFF>a \x1b b</color>\n"));
}

TEST(DisplayForm, AnEngineEntryIsAnErrorWhenItNamesAnErrorsType) {
  const struct {
    const char* condition;
    Level level;
  } cases[] = {
      {"NullReferenceError: no object", Level::error},
      {"Game.Net.TimeoutException: slow", Level::error},
      {"Game.FatalError (std::runtime_error): bad", Level::error},
      {"Exception", Level::error},
      {"an Error: of words", Level::info},
      {"ErrorCount: 3", Level::info},
      {"Exception happened", Level::info},
      {"loaded", Level::info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageLevel(std::string("<color=#63C5FF>*** ") + c.condition + "</color>"), c.level) << c.condition;
  }
  EXPECT_EQ(MessageLevel("<color=#FF0000>** [10:00:00] x</color>\n"), Level::error);
  EXPECT_EQ(MessageLevel("<color=#FFEB04>* [10:00:00] x</color>\n"), Level::warning);
  EXPECT_EQ(MessageLevel("<color=#FFFFFF>[10:00:00] NullReferenceError: x</color>\n"), Level::info);
}

TEST(DisplayForm, AReceiveStampKeepsTheMilliseconds) {
  const struct {
    std::int64_t millis;
    const char* ending;
  } cases[] = {{1'700'000'000'123, ".123 "}, {1'700'000'000'999, ".999 "}, {1'700'000'001'000, ".000 "}};
  for (const auto& c : cases) {
    const std::string stamp =
        launcher::ReceiveStamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(c.millis)));
    EXPECT_THAT(stamp, testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ")) << stamp;
    EXPECT_THAT(stamp, testing::EndsWith(c.ending));
  }
}

TEST(DisplayForm, ARunsCountEndsItsLastLineInColourAsInPlainText) {
  const std::string form = "<color=#00FFFF>= one\n= two\n</color>";
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    launcher::RunCollapser run;
    const std::string shown = DisplayFormToTerminal(form, colour);
    EXPECT_EQ(run.Feed(shown, "t "), "");
    EXPECT_EQ(run.Feed(shown, "u "), "");
    const std::string flushed = run.Flush();
    const auto mark = flushed.find("= two \u00D72");
    EXPECT_NE(mark, std::string::npos) << testing::PrintToString(flushed);
    EXPECT_TRUE(flushed.starts_with("t ")) << "the first one's prefix";
    EXPECT_FALSE(run.Holding());
  }
}

}  // namespace
