// Sorting layers decide which renderers draw over which; the last layer of the list is the top.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine {

/// One entry of the engine's list of sorting layers.
struct TESSERA_ENGINE_API SortingLayer {
  /// Stable id of the layer; "Default" is 0.
  int id = 0;
  std::string name;

  /// The layers in drawing order, bottom first; "Default" is always among them.
  static std::vector<SortingLayer> Layers();
  /// Replaces the list with these names in drawing order; "Default" is inserted first if missing.
  static void SetLayers(const std::vector<std::string>& names);
  /// The id of the named layer, or -1 when there is none.
  static int NameToID(std::string_view name);
  /// The name of the layer with that id, or "" when there is none.
  static std::string IDToName(int id);
  /// Where the named layer lies in the drawing order (0 is the bottom), or -1 when there is none.
  static int GetLayerValueFromName(std::string_view name);
};

/// Render layers: 32 numbered layers an object is on, a few of them named by the engine.
class TESSERA_ENGINE_API LayerMask {
 public:
  /// The layer's number for a built-in name ("Default" 0, "UI" 1), or -1 for any other name.
  static int NameToLayer(std::string_view name);
  /// The built-in name of a layer number, or "" when it has none.
  static std::string LayerToName(int layer);
};

}  // namespace engine
