/*
 * Checks that markup is split into styled runs, that tags can be stripped, and that UTF-8 is
 * decoded with replacement characters for bad bytes. Runs are turned into short strings first, so
 * that a case can list its whole expected result.
 */
#include "engine/ui/RichText.h"

#include <gtest/gtest.h>

using engine::Color;
using engine::ui::ParseRichText;

namespace {

/// Runs as "text|rrggbbaa|b|i|size" for compact comparison.
std::vector<std::string> Describe(const std::string& markup) {
  std::vector<std::string> out;
  for (const auto& run : ParseRichText(markup, Color(1, 1, 1, 1), 12)) {
    char hex[16];
    // Adding 0.5 before the cast rounds to the nearest byte; plain truncation could turn 127.999
    // into 7F instead of 80.
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", static_cast<int>(run.color.r * 255 + 0.5f),
                  static_cast<int>(run.color.g * 255 + 0.5f), static_cast<int>(run.color.b * 255 + 0.5f),
                  static_cast<int>(run.color.a * 255 + 0.5f));
    out.push_back(run.text + "|" + hex + "|" + (run.bold ? "b" : "") + "|" + (run.italic ? "i" : "") + "|" +
                  std::to_string(run.size));
  }
  return out;
}

TEST(RichTextTest, TagsStyleRunsAndUnknownOrUnbalancedTagsStayText) {
  struct Case {
    std::string markup;
    std::vector<std::string> runs;
  };
  // A tag that cannot be applied stays in the text and splits no run: a colour name, five hex
  // digits, size 0, or a closing tag with no matching open one. In "<b>x</i>y" the stray closing
  // tag is therefore bold text. An opening tag that is never closed holds to the end.
  const Case cases[] = {
      {"plain", {"plain|FFFFFFFF|||12"}},
      {"<color=#FFEB04>* warn</color>\n", {"* warn|FFEB04FF|||12", "\n|FFFFFFFF|||12"}},
      {"<color=#00FF0080>half</color>", {"half|00FF0080|||12"}},
      {"a<b>b<i>c</i></b><size=20>d</size>",
       {"a|FFFFFFFF|||12", "b|FFFFFFFF|b||12", "c|FFFFFFFF|b|i|12", "d|FFFFFFFF|||20"}},
      {"<color=red>x</color>", {"<color=red>x</color>|FFFFFFFF|||12"}},
      {"<color=#12345>x", {"<color=#12345>x|FFFFFFFF|||12"}},
      {"<b>x</i>y", {"x</i>y|FFFFFFFF|b||12"}},
      {"<size=0>x</size> <u>", {"<size=0>x</size> <u>|FFFFFFFF|||12"}},
      {"1 < 2 >", {"1 < 2 >|FFFFFFFF|||12"}},
      {"<color=#FF0000>open", {"open|FF0000FF|||12"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.markup), c.runs) << c.markup;
}

TEST(RichTextTest, StripAndDecode) {
  EXPECT_EQ(engine::ui::StripRichText("<color=#63C5FF>*** 清除</color>"), "*** 清除");
  EXPECT_EQ(engine::ui::DecodeUtf8("a\xC3\xA9\xE6\xB8\x85"), U"a\u00E9\u6E05");
  // Two bytes of a three-byte sequence give two replacement characters, one for each byte; after a
  // bad byte, decoding resumes at the next one.
  EXPECT_EQ(engine::ui::DecodeUtf8("\xE6\xB8"), U"\uFFFD\uFFFD");  // cut short
  EXPECT_EQ(engine::ui::DecodeUtf8("\xFFx"), U"\uFFFDx");
}

}  // namespace
