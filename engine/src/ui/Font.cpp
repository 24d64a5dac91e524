/*
 * Measures characters and lines through FreeType, as fractions of the font size, so one result
 * serves text of any size. The constructor opens the given files in order and skips those that are
 * absent or fail to load; this order then decides which face supplies a character. With no usable
 * face the measurements fall back to fixed values instead of failing. The queries are const but
 * share the faces and the cache of advances, so each takes the mutex.
 */
#include "engine/ui/Font.h"

#include <mutex>
#include <system_error>
#include <unordered_map>

#include "FreeTypeLibrary.h"

namespace engine::ui {

namespace {

constexpr float kFallbackAdvance = 0.5f;
constexpr float kFallbackLineHeight = 1.15f;

/// Where Debian's font packages put the built-in font's faces: DejaVu Sans for Latin text, then a
/// CJK face for the console's Chinese texts.
const std::vector<std::filesystem::path>& BuiltinFiles() {
  static const std::vector<std::filesystem::path> files = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
  };
  return files;
}

}  // namespace

struct Font::Faces {
  const FreeTypeEntryPoints* ft = FreeType();
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::mutex mutex;  // FreeType objects are not thread-safe; measuring may happen off the main thread
  std::unordered_map<char32_t, float> advances;

  // Faces are released before the library they belong to. If ft is null, there are no faces and
  // library is null too, so ft is not dereferenced.
  ~Faces() {
    for (FT_Face face : faces) ft->FT_Done_Face(face);
    if (library != nullptr) ft->FT_Done_FreeType(library);
  }
};

Font::Font(std::string name, const std::vector<std::filesystem::path>& files)
    : name_(std::move(name)), faces_(std::make_unique<Faces>()) {
  const FreeTypeEntryPoints* ft = faces_->ft;
  if (ft == nullptr || ft->FT_Init_FreeType(&faces_->library) != 0) {
    // Keeps the destructor from shutting down a library that was not initialised.
    faces_->library = nullptr;
    return;
  }
  for (const auto& file : files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    FT_Face face = nullptr;
    if (ft->FT_New_Face(faces_->library, file.c_str(), 0, &face) != 0) continue;
    faces_->faces.push_back(face);
    // Appended together with the face, so both lists keep the same order and length.
    files_.push_back(file);
  }
}

Font::~Font() = default;

const Font* Font::GetBuiltin(std::string_view name) {
  if (name != "Arial.ttf") return nullptr;
  // Built at the first request and kept until the program exits, so callers may hold the pointer
  // without owning it.
  static const Font builtin("Arial.ttf", BuiltinFiles());
  return &builtin;
}

bool Font::HasGlyph(char32_t codepoint) const {
  std::lock_guard lock(faces_->mutex);
  for (FT_Face face : faces_->faces)
    if (faces_->ft->FT_Get_Char_Index(face, codepoint) != 0) return true;
  return false;
}

// Gives the width as a fraction of the font size: 1536 units in a face with 2048 units per em make
// 0.75, which is 15 at size 20.
float Font::Advance(char32_t codepoint) const {
  std::lock_guard lock(faces_->mutex);
  if (faces_->faces.empty()) return kFallbackAdvance;
  if (auto found = faces_->advances.find(codepoint); found != faces_->advances.end()) return found->second;
  FT_Face chosen = faces_->faces.front();
  FT_UInt glyph = 0;  // the first face's "missing glyph" box when no face has the character
  for (FT_Face face : faces_->faces) {
    if (const FT_UInt index = faces_->ft->FT_Get_Char_Index(face, codepoint); index != 0) {
      chosen = face;
      glyph = index;
      break;
    }
  }
  FT_Fixed units = 0;
  float advance = kFallbackAdvance;
  // FT_LOAD_NO_SCALE returns raw font units, so no pixel size has to be set on the face first.
  if (faces_->ft->FT_Get_Advance(chosen, glyph, FT_LOAD_NO_SCALE, &units) == 0 && chosen->units_per_EM != 0)
    advance = static_cast<float>(units) / static_cast<float>(chosen->units_per_EM);
  faces_->advances.emplace(codepoint, advance);
  return advance;
}

// Uses the first face alone, so the line height stays the same when a later face supplies some
// characters.
float Font::LineHeight() const {
  std::lock_guard lock(faces_->mutex);
  if (faces_->faces.empty()) return kFallbackLineHeight;
  const FT_Face face = faces_->faces.front();
  if (face->units_per_EM == 0) return kFallbackLineHeight;
  return static_cast<float>(face->height) / static_cast<float>(face->units_per_EM);
}

}  // namespace engine::ui
