// A frame's drawing recorded as commands, so that it can be drawn later and in horizontal bands,
// each band by its own thread: every pixel is written by one band only, by the same commands in
// the same order, so a frame drawn in bands is the same picture as one drawn whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Color.h"
#include "engine/Export.h"
#include "engine/Vector.h"
#include "engine/render/Framebuffer.h"
#include "engine/render/Rasterizer.h"

namespace engine::render {

/// Rasterizer calls in order, each with the clip it was recorded under. Textures and coverage
/// masks are referenced, not copied: they must stay as they are until the list has been drawn.
class TESSERA_ENGINE_API DrawList {
 public:
  enum class Kind : std::uint8_t { Fill, Polygon, Textured, Mask };
  /// One recorded call; `payload` indexes the textured or mask arguments.
  struct Command {
    Kind kind;
    PixelRect clip;
    int top;               // the first row the command can touch
    int bottom;            // one past the last
    std::uint32_t colour;  // premultiplied (Fill, Polygon, Mask)
    std::uint32_t first;   // vertices [first, first + count) (Polygon, Textured)
    std::uint32_t count;
    std::uint32_t payload;
  };
  struct TexturedArguments {
    TextureView texture;
    Projective screenToUv;
    Color tint;
  };
  struct MaskArguments {
    const std::uint8_t* coverage;
    int x, y, width, height, stride;
  };

  DrawList();

  /// Forgets every command, keeping the memory for the next frame.
  void Reset();
  /// Limits the commands recorded after it to a rectangle (no limit at first).
  void SetClip(PixelRect clip) noexcept { clip_ = clip; }
  PixelRect Clip() const noexcept { return clip_; }

  /// As Rasterizer::Fill: every pixel inside the clip set to one colour.
  void Fill(std::uint32_t premultiplied);
  /// As Rasterizer::FillPolygon.
  void FillPolygon(std::span<const Vector2> polygon, std::uint32_t premultiplied);
  /// As Rasterizer::FillPolygonTextured.
  void FillPolygonTextured(std::span<const Vector2> polygon, const TextureView& texture, const Projective& screenToUv,
                           Color tint);
  /// As Rasterizer::BlendMask; the coverage is not copied.
  void BlendMask(int x, int y, const std::uint8_t* coverage, int width, int height, int stride,
                 std::uint32_t premultiplied);

  std::span<const Command> Commands() const noexcept { return commands_; }
  /// The polygon of a Polygon or Textured command.
  std::span<const Vector2> Vertices(const Command& command) const noexcept {
    return std::span<const Vector2>(vertices_).subspan(command.first, command.count);
  }

  /// Draws every command, in order, into the rows [band.y0, band.y1) and columns of `band` only.
  void Draw(Framebuffer& target, PixelRect band, RasterOptions options = {}) const;

 private:
  /// Records a polygon's vertices; false (nothing recorded) when it cannot cover a pixel.
  bool AddPolygon(std::span<const Vector2> polygon, Kind kind, std::uint32_t colour, std::uint32_t payload);

  PixelRect clip_;
  std::vector<Command> commands_;
  std::vector<Vector2> vertices_;
  std::vector<TexturedArguments> textured_;
  std::vector<MaskArguments> masks_;
};

}  // namespace engine::render
