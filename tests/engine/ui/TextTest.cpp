/*
 * Checks how text is measured and broken into lines, from single glyphs up to a rectangle that
 * follows its text. Font metrics come first, in units of the font size, and the text component
 * multiplies them into widths and heights. The line breaker is also called directly with glyphs
 * one unit wide, so its results can be counted by hand. The last test joins the parts: changed
 * text leads to a new preferred height, which the fitter gives to the rectangle on the next
 * update.
 */
#include "engine/ui/Text.h"

#include <string>
#include <string_view>
#include <vector>

#include "UiFixture.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextLayout.h"

using engine::ui::Font;
using engine::ui::Text;

namespace {

class TextTest : public ui_testing::UiTest {
 protected:
  // With font size 10, one line is 10 times the font's line height, about 11.64 units.
  Text& MakeText(float width) {
    auto& object = Child(*root, "text", {0, 0}, {0, 0}, {0, 0}, {width, 50});
    auto& text = object.AddComponent<Text>();
    text.fontSize = 10;
    return text;
  }
};

TEST_F(TextTest, BuiltinFontMeasuresFromTheDejaVuFaceWithACjkFallback) {
  const Font* font = Font::GetBuiltin("Arial.ttf");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Font::GetBuiltin("Comic.ttf"), nullptr);
  ASSERT_FALSE(font->Files().empty()) << "fonts-dejavu-core is not installed";
  EXPECT_EQ(font->Files().front().filename(), "DejaVuSans.ttf");
  // DejaVu Sans: 'M' is 1767 of 2048 units wide, lines are 2384 units apart.
  EXPECT_FLOAT_EQ(font->Advance(U'M'), 1767.0f / 2048.0f);
  EXPECT_FLOAT_EQ(font->LineHeight(), 2384.0f / 2048.0f);
  if (font->Files().size() > 1) {
    EXPECT_TRUE(font->HasGlyph(U'清'));
    EXPECT_GT(font->Advance(U'清'), 0.9f);  // a full-width glyph from the CJK face
  }
}

TEST_F(TextTest, PreferredHeightCountsLineFeedsWrappedWordsAndSizeTags) {
  auto& text = MakeText(1000);
  const float line = 10 * Font::GetBuiltin("Arial.ttf")->LineHeight();
  text.SetText("one");
  EXPECT_FLOAT_EQ(text.PreferredHeight(), line);
  text.SetText("one\ntwo\n");
  // Three lines, not two: the line feed at the end opens an empty line that counts.
  EXPECT_FLOAT_EQ(text.PreferredHeight(), 3 * line);
  text.SetText("<size=20>big</size>\nsmall");
  // The line of size 20 is as high as two plain ones, which with "small" makes three.
  EXPECT_FLOAT_EQ(text.PreferredHeight(), 3 * line);
  text.supportRichText = false;  // the tags are text now, and the line is of size 10
  EXPECT_FLOAT_EQ(text.PreferredHeight(), 2 * line);

  text.supportRichText = true;
  text.SetText("aaaa bbbb cccc");
  const float wide = text.PreferredWidth();
  EXPECT_FLOAT_EQ(text.PreferredHeightAt(wide), line);
  EXPECT_FLOAT_EQ(text.PreferredHeightAt(wide * 0.7f), 2 * line);  // "cccc" moves down
  EXPECT_FLOAT_EQ(text.PreferredHeightAt(wide * 0.4f), 3 * line);
  text.SetText("aaaaaaaaaaaaaaaa");  // one word wider than the line breaks between characters
  // Sixteen equal letters at 16 / 3.5, about 4.57 letters to a line: four fit, so there are four
  // lines.
  EXPECT_FLOAT_EQ(text.PreferredHeightAt(text.PreferredWidth() / 3.5f), 4 * line);
}

// Lines as "begin-end" of glyphs one unit wide each.
std::vector<std::string> Lines(std::u32string_view text, float width) {
  struct Glyph {
    char32_t code;
    float advance;
    int size;
  };
  std::vector<Glyph> glyphs;
  for (const char32_t code : text) glyphs.push_back({code, 1.0f, 10});
  std::vector<std::string> out;
  for (const auto& line : engine::ui::BreakLines(glyphs, width, 10))
    out.push_back(std::to_string(line.begin) + "-" + std::to_string(line.end));
  return out;
}

TEST_F(TextTest, AWordThatWouldPassTheWidthMovesDownWhole) {
  const struct {
    std::u32string_view text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {U"ab cd", 4, {"0-3", "3-5"}},  {U"ab cd", 5, {"0-5"}},         {U"ab cd", 0, {"0-5"}},
      {U"abcdef", 4, {"0-4", "4-6"}}, {U"ab\ncd", 0, {"0-2", "3-5"}},
  };
  // The space stays at the end of the upper line ("0-3"), while a line feed belongs to neither
  // line ("0-2", "3-5"). Width 0 means no wrapping.
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.width;
}

TEST_F(TextTest, FitterFollowsTheTextAndMeasuresOnlyAfterAChange) {
  auto& text = MakeText(200);
  auto& fitter = text.Owner().AddComponent<engine::ui::ContentSizeFitter>();
  fitter.verticalFit = engine::ui::FitMode::PreferredSize;
  auto rect = text.Owner().GetComponent<engine::ui::RectTransform>();
  text.SetText("a\nb");
  const auto revision = text.Revision();
  text.SetText("a\nb");
  EXPECT_EQ(text.Revision(), revision);  // the same text is no change
  Step();
  EXPECT_FLOAT_EQ(rect->CanvasRect().height, text.PreferredHeight());
  text.SetText("a\nb\nc\nd");
  // Brings the layout up to date at once, without running a frame as Step does.
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(rect->CanvasRect().height, 4 * 10 * Font::GetBuiltin("Arial.ttf")->LineHeight());
}

}  // namespace
