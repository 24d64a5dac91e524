/*
 * Keeps the current engine's sorting layers as (id, name) pairs whose position is the drawing
 * order. SetLayers rebuilds the list that the other sorting-layer methods scan; a kept name holds
 * its id while its position may move. Layer masks use a separate fixed table.
 */
#include "engine/SortingLayer.h"

#include <algorithm>
#include <array>

#include "SortingLayerList.h"

namespace engine {

std::vector<SortingLayer> SortingLayer::Layers() {
  std::vector<SortingLayer> layers;
  for (const auto& [id, name] : CurrentSortingLayers()) layers.push_back({id, name});
  return layers;
}

void SortingLayer::SetLayers(const std::vector<std::string>& names) {
  auto& layers = CurrentSortingLayers();
  // Ids survive a reordering, so renderers keep their layer; new names get fresh ids.
  const auto previous = layers;
  int nextId = 1;
  // Starts past the highest id in the old list: with ids 0, 3 and 5, the first new name gets 6.
  for (const auto& [id, name] : previous) nextId = std::max(nextId, id + 1);
  layers.clear();
  if (std::find(names.begin(), names.end(), "Default") == names.end()) layers.emplace_back(0, "Default");
  for (const auto& name : names) {
    // A repeated name keeps its first position and uses up no id.
    if (std::any_of(layers.begin(), layers.end(), [&](const auto& layer) { return layer.second == name; })) continue;
    auto old = std::find_if(previous.begin(), previous.end(), [&](const auto& layer) { return layer.second == name; });
    layers.emplace_back(old != previous.end() ? old->first : nextId++, name);
  }
}

int SortingLayer::NameToID(std::string_view name) {
  for (const auto& [id, layerName] : CurrentSortingLayers())
    if (layerName == name) return id;
  return -1;
}

std::string SortingLayer::IDToName(int id) {
  for (const auto& [layerId, name] : CurrentSortingLayers())
    if (layerId == id) return name;
  return {};
}

// Gives the position, not the id: with (5, "Back") below (0, "Default"), "Default" gives 1 here
// and 0 from NameToID.
int SortingLayer::GetLayerValueFromName(std::string_view name) {
  const auto& layers = CurrentSortingLayers();
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].second == name) return static_cast<int>(i);
  return -1;
}

namespace {
constexpr std::array<std::pair<int, std::string_view>, 2> kBuiltInLayers{{{0, "Default"}, {1, "UI"}}};
}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  for (const auto& [layer, layerName] : kBuiltInLayers)
    if (layerName == name) return layer;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  for (const auto& [number, name] : kBuiltInLayers)
    if (number == layer) return std::string(name);
  return {};
}

}  // namespace engine
