// Text on a canvas: a string in a font, size, colour and alignment, with optional rich-text markup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RichText.h"

namespace engine::ui {

class Font;

/// Where text sits in its rectangle.
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

/// A text graphic. Lines break at line feeds and, within the rectangle's width, between words.
class TESSERA_ENGINE_API Text final : public ComponentOf<Text, Graphic> {
 public:
  /// A text in grey (50, 50, 50), the toolkit's colour for text, not the white of other graphics.
  Text();

  /// The font; the built-in "Arial.ttf" until set.
  const Font* font = nullptr;
  /// Size in canvas units (em height).
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  /// Whether markup in the text is read as styles rather than shown.
  bool supportRichText = true;
  /// Baseline distance as a multiple of the font's line height.
  float lineSpacing = 1.0f;

  const std::string& GetText() const noexcept { return text_; }
  /// Replaces the text; the revision advances only when it changes.
  void SetText(std::string text);
  /// Counts changes of the text, so layouts can tell whether to measure again.
  std::uint64_t Revision() const noexcept { return revision_; }

  /// The styled runs (one run in the text's own style when rich text is off).
  std::vector<TextRun> Runs() const;
  /// Height the text needs at the rectangle's current width.
  float PreferredHeight() const;
  /// Width of the widest line, without wrapping.
  float PreferredWidth() const;
  /// Height the text needs when wrapped at `width` (no wrapping when `width` is not positive).
  float PreferredHeightAt(float width) const;

 private:
  std::string text_;
  std::uint64_t revision_ = 0;
};

}  // namespace engine::ui
