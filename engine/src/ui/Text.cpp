// Text measurement. Lines break at line feeds and, when a width is given, before a word that
// would pass it (a word wider than the whole line breaks between characters). A line is as high
// as its largest character size times the font's line height and the line spacing; an empty line
// takes the text's own size. Widths are sums of the font's advances, so measuring is exact and
// repeatable.
#include "engine/ui/Text.h"

#include <algorithm>

#include "engine/ui/Font.h"
#include "engine/ui/RectTransform.h"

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

/// Line heights (as the largest size on each line) and the widest line.
struct Lines {
  std::vector<int> sizes;
  float widest = 0;
};

Lines BreakLines(const std::vector<Glyph>& glyphs, float width, int baseSize) {
  Lines lines;
  float lineWidth = 0;
  int lineSize = 0;
  auto endLine = [&] {
    lines.sizes.push_back(lineSize > 0 ? lineSize : baseSize);
    lines.widest = std::max(lines.widest, lineWidth);
    lineWidth = 0;
    lineSize = 0;
  };
  const bool wrap = width > 0;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    if (glyphs[i].code == U'\n') {
      endLine();
      ++i;
      continue;
    }
    // A word, or a single space.
    std::size_t end = i + 1;
    if (glyphs[i].code != U' ')
      while (end < glyphs.size() && glyphs[end].code != U' ' && glyphs[end].code != U'\n') ++end;
    float wordWidth = 0;
    for (std::size_t k = i; k < end; ++k) wordWidth += glyphs[k].advance;
    if (wrap && lineWidth > 0 && lineWidth + wordWidth > width && glyphs[i].code != U' ') endLine();
    for (std::size_t k = i; k < end; ++k) {
      if (wrap && lineWidth > 0 && lineWidth + glyphs[k].advance > width && glyphs[k].code != U' ') endLine();
      lineWidth += glyphs[k].advance;
      lineSize = std::max(lineSize, glyphs[k].size);
    }
    i = end;
  }
  endLine();
  return lines;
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
  const Lines lines = BreakLines(Shape(*used, Runs()), width, fontSize);
  float height = 0;
  for (const int size : lines.sizes) height += static_cast<float>(size) * used->LineHeight() * lineSpacing;
  return height;
}

float Text::PreferredHeight() const { return PreferredHeightAt(GetRectTransform().CanvasRect().width); }

float Text::PreferredWidth() const {
  const Font* used = font != nullptr ? font : Font::GetBuiltin("Arial.ttf");
  return BreakLines(Shape(*used, Runs()), 0, fontSize).widest;
}

}  // namespace engine::ui
