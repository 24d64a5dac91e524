// The toolkit's rich-text markup: <color=#RRGGBB> or <color=#RRGGBBAA>, <b>, <i> and <size=n>,
// each closed by its own end tag. A tag that is malformed, or an end tag that does not close the
// innermost open tag, is ordinary text; tags left open run to the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Color.h"
#include "engine/Export.h"

namespace engine::ui {

/// A stretch of text in one style.
struct TESSERA_ENGINE_API TextRun {
  /// The characters, UTF-8, without markup.
  std::string text;
  Color color;
  bool bold = false;
  bool italic = false;
  /// Font size in canvas units.
  int size = 14;
};

/// Splits marked-up text into styled runs; `color` and `size` are the style outside any tag.
TESSERA_ENGINE_API std::vector<TextRun> ParseRichText(std::string_view markup, Color color, int size);
/// The text without its tags.
TESSERA_ENGINE_API std::string StripRichText(std::string_view markup);
/// Decodes UTF-8; a malformed byte reads as U+FFFD.
TESSERA_ENGINE_API std::u32string DecodeUtf8(std::string_view text);

}  // namespace engine::ui
