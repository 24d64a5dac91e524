/*
 * Records fills, polygons and coverage masks as commands and replays them later into a
 * framebuffer, one band at a time. Each command carries the clip in force when it was recorded and
 * the rows it may touch; its points and larger arguments lie in side arrays that it refers to by
 * index. Replaying changes nothing in the list, so the same recording can serve several bands.
 * Mask coverage is borrowed and must outlive the replay.
 */
#include "engine/render/DrawList.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::render {

namespace {

// Half the range leaves room for arithmetic: the height of the unlimited clip is 2 * 1073741823 =
// 2147483646, which still fits an int.
constexpr int kUnlimited = std::numeric_limits<int>::max() / 2;

}  // namespace

DrawList::DrawList() : clip_{-kUnlimited, -kUnlimited, kUnlimited, kUnlimited} {}

// The side arrays are emptied together with the commands, whose indices point into them.
void DrawList::Reset() {
  clip_ = {-kUnlimited, -kUnlimited, kUnlimited, kUnlimited};
  commands_.clear();
  vertices_.clear();
  textured_.clear();
  masks_.clear();
}

void DrawList::Fill(std::uint32_t premultiplied) {
  if (clip_.Empty()) return;
  commands_.push_back({Kind::Fill, clip_, clip_.y0, clip_.y1, premultiplied, 0, 0, 0});
}

// Returns whether a command was added, so that the caller stores a payload only for a recorded
// polygon. The points are copied, and the caller's array may go afterwards.
bool DrawList::AddPolygon(std::span<const Vector2> polygon, Kind kind, std::uint32_t colour, std::uint32_t payload) {
  if (polygon.size() < 3 || clip_.Empty()) return false;
  float top = polygon[0].y, bottom = polygon[0].y;
  for (const Vector2& p : polygon) {
    // One NaN or infinite coordinate rejects the whole polygon before anything is stored.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // A row or more of slack either way: this only decides which bands look at the polygon.
  const auto lo = static_cast<float>(clip_.y0), hi = static_cast<float>(clip_.y1);
  // Clamped before the cast, so far-off points cannot overflow. A polygon from 10.4 to 20.2 gets
  // rows 9 to 22, then cut to the clip.
  const int rowTop = static_cast<int>(std::floor(std::clamp(top, lo, hi))) - 1;
  const int rowBottom = static_cast<int>(std::ceil(std::clamp(bottom, lo, hi))) + 1;
  commands_.push_back({kind, clip_, std::max(rowTop, clip_.y0), std::min(rowBottom, clip_.y1), colour,
                       static_cast<std::uint32_t>(vertices_.size()), static_cast<std::uint32_t>(polygon.size()),
                       payload});
  vertices_.insert(vertices_.end(), polygon.begin(), polygon.end());
  return true;
}

void DrawList::FillPolygon(std::span<const Vector2> polygon, std::uint32_t premultiplied) {
  if (premultiplied == 0) return;
  AddPolygon(polygon, Kind::Polygon, premultiplied, 0);
}

void DrawList::FillPolygonTextured(std::span<const Vector2> polygon, const TextureView& texture,
                                   const Projective& screenToUv, Color tint) {
  if (!texture.Valid()) return;
  // The payload is the index the next entry will get, so the push must follow, and only on
  // success.
  if (AddPolygon(polygon, Kind::Textured, 0, static_cast<std::uint32_t>(textured_.size())))
    textured_.push_back({texture, screenToUv, tint});
}

void DrawList::BlendMask(int x, int y, const std::uint8_t* coverage, int width, int height, int stride,
                         std::uint32_t premultiplied) {
  // The visible part decides the rows and whether to record at all; the stored position and size
  // stay whole, so coverage is still read from the right offset.
  const PixelRect area = PixelRect{x, y, x + width, y + height}.Intersect(clip_);
  if (area.Empty() || premultiplied == 0) return;
  commands_.push_back(
      {Kind::Mask, clip_, area.y0, area.y1, premultiplied, 0, 0, static_cast<std::uint32_t>(masks_.size())});
  masks_.push_back({coverage, x, y, width, height, stride});
}

void DrawList::Draw(Framebuffer& target, PixelRect band, RasterOptions options) const {
  Rasterizer raster(target, options);
  for (const Command& command : commands_) {
    // Rows are half open: a command starting at row 64 is skipped for a band ending at 64.
    if (command.bottom <= band.y0 || command.top >= band.y1) continue;
    // Cutting to the band keeps each replay within its own pixels.
    raster.SetClip(command.clip.Intersect(band));
    if (raster.Clip().Empty()) continue;
    switch (command.kind) {
      case Kind::Fill: raster.Fill(command.colour); break;
      case Kind::Polygon: raster.FillPolygon(Vertices(command), command.colour); break;
      case Kind::Textured: {
        const TexturedArguments& a = textured_[command.payload];
        raster.FillPolygonTextured(Vertices(command), a.texture, a.screenToUv, a.tint);
        break;
      }
      case Kind::Mask: {
        const MaskArguments& a = masks_[command.payload];
        raster.BlendMask(a.x, a.y, a.coverage, a.width, a.height, a.stride, command.colour);
        break;
      }
    }
  }
}

}  // namespace engine::render
