// A 2D vector of integers: grid cells, pixel positions; a key of hash maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/Export.h"

namespace engine {

/// A 2D integer vector or point.
struct TESSERA_ENGINE_API Vector2Int {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(const Vector2Int&, const Vector2Int&) = default;
};

}  // namespace engine

/// Hashes both coordinates into one word, so cells are spread across buckets.
template <>
struct TESSERA_ENGINE_API std::hash<engine::Vector2Int> {
  std::size_t operator()(const engine::Vector2Int& v) const noexcept {
    const auto packed =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.x)) << 32) | static_cast<std::uint32_t>(v.y);
    return std::hash<std::uint64_t>{}(packed);
  }
};
