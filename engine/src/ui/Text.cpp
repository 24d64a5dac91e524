// Text measurement, over the toolkit's line breaking (engine/ui/TextLayout.h). A line is as high
// as its largest character size times the font's line height and the line spacing; an empty line
// takes the text's own size. Widths are sums of the font's advances, so measuring is exact and
// repeatable.
#include "engine/ui/Text.h"

#include <algorithm>

#include "engine/ui/Font.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/TextLayout.h"

namespace engine::ui {

namespace {

struct Glyph {
  char32_t code;
  float advance;  // canvas units
  int size;
};

std::vector<Glyph> Shape(const Font& font, const std::vector<TextRun>& runs) {
  std::vector<Glyph> glyphs;
  for (const auto& run : runs)
    for (const char32_t code : DecodeUtf8(run.text))
      glyphs.push_back({code, code == U'\n' ? 0.0f : font.Advance(code) * static_cast<float>(run.size), run.size});
  return glyphs;
}

}  // namespace

Text::Text() { color = Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f); }

void Text::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  ++revision_;
}

std::vector<TextRun> Text::Runs() const {
  if (supportRichText) return ParseRichText(text_, color, fontSize);
  if (text_.empty()) return {};
  return {TextRun{text_, color, false, false, fontSize}};
}

float Text::PreferredHeightAt(float width) const {
  const Font* used = font != nullptr ? font : Font::GetBuiltin("Arial.ttf");
  float height = 0;
  for (const TextLine& line : BreakLines(Shape(*used, Runs()), width, fontSize))
    height += static_cast<float>(line.size) * used->LineHeight() * lineSpacing;
  return height;
}

float Text::PreferredHeight() const { return PreferredHeightAt(GetRectTransform().CanvasRect().width); }

float Text::PreferredWidth() const {
  const Font* used = font != nullptr ? font : Font::GetBuiltin("Arial.ttf");
  float widest = 0;
  for (const TextLine& line : BreakLines(Shape(*used, Runs()), 0, fontSize)) widest = std::max(widest, line.width);
  return widest;
}

}  // namespace engine::ui
