// Line breaking, shared by text measurement and text drawing so the two always agree. Lines break
// at line feeds and, when a width is given, before a word that would pass it (a word wider than the
// whole line breaks between characters); spaces never start a line. Widths are sums of advances.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/Export.h"

namespace engine::ui {

/// One line: glyphs [begin, end), its width in canvas units and its largest character size (the
/// text's own size for an empty line).
struct TESSERA_ENGINE_API TextLine {
  std::size_t begin = 0, end = 0;
  float width = 0;
  int size = 0;
};

/// Breaks glyphs into lines; each glyph has `code` (a code point), `advance` and `size`. A width of
/// 0 or less never wraps.
template <class Glyph>
std::vector<TextLine> BreakLines(const std::vector<Glyph>& glyphs, float width, int baseSize) {
  std::vector<TextLine> lines;
  TextLine line;
  const auto endLine = [&](std::size_t at, std::size_t next) {
    line.end = at;
    if (line.size == 0) line.size = baseSize;
    lines.push_back(line);
    line = {next, next, 0, 0};
  };
  const bool wrap = width > 0;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    if (glyphs[i].code == U'\n') {
      endLine(i, i + 1);
      ++i;
      continue;
    }
    // A word, or a single space.
    std::size_t end = i + 1;
    if (glyphs[i].code != U' ')
      while (end < glyphs.size() && glyphs[end].code != U' ' && glyphs[end].code != U'\n') ++end;
    float wordWidth = 0;
    for (std::size_t k = i; k < end; ++k) wordWidth += glyphs[k].advance;
    if (wrap && line.width > 0 && line.width + wordWidth > width && glyphs[i].code != U' ') endLine(i, i);
    for (std::size_t k = i; k < end; ++k) {
      if (wrap && line.width > 0 && line.width + glyphs[k].advance > width && glyphs[k].code != U' ') endLine(k, k);
      line.width += glyphs[k].advance;
      line.size = std::max(line.size, glyphs[k].size);
    }
    i = end;
  }
  endLine(glyphs.size(), glyphs.size());
  return lines;
}

}  // namespace engine::ui
