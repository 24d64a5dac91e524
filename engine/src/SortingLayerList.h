// The sorting layers one engine draws in, bottom first.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace engine {

/// (id, name) pairs in drawing order, bottom first.
using SortingLayerList = std::vector<std::pair<int, std::string>>;

/// The current engine's layers; raises a null-reference error when there is no engine.
SortingLayerList& CurrentSortingLayers();

}  // namespace engine
