// Fonts for measuring text. A font is a list of font files: the first that has a glyph for a
// character measures it, so a Latin face can fall back to a CJK one. Measurements come from the
// files' unhinted advances in font units, so they do not depend on size rounding or a renderer.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine::ui {

/// A font: named face files, measured in em units (multiply by the font size for pixels).
class TESSERA_ENGINE_API Font {
 public:
  /// A font from its files, first choice first; files that do not open are skipped.
  Font(std::string name, const std::vector<std::filesystem::path>& files);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// The built-in font of that name ("Arial.ttf"), or nullptr for an unknown name.
  static const Font* GetBuiltin(std::string_view name);

  const std::string& Name() const noexcept { return name_; }
  /// The files that opened, first choice first.
  const std::vector<std::filesystem::path>& Files() const noexcept { return files_; }
  /// Horizontal advance of a character in em; without any face file every character is 0.5 em.
  float Advance(char32_t codepoint) const;
  /// Distance between baselines in em; 1.15 without any face file.
  float LineHeight() const;
  /// Whether some file has a glyph for the character.
  bool HasGlyph(char32_t codepoint) const;

 private:
  struct Faces;
  std::string name_;
  std::vector<std::filesystem::path> files_;
  std::unique_ptr<Faces> faces_;
};

}  // namespace engine::ui
