// The typed JSON mapper the loaded game converts its records with: the engine's mapper, with the
// one kind of the anchors' own, an opaque object.
#pragma once

#include <memory>

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "engine/JsonRecord.h"

namespace engine {

/// An opaque object has no public fields: it is written as an empty object, and read as the JSON
/// value itself, held by reference.
template <>
struct JsonForm<Main::InstantiationAnchors::AnyObject> {
  static JsonValue Write(const Main::InstantiationAnchors::AnyObject& value) {
    return value ? JsonValue(JsonValue::Object{}) : JsonValue();
  }
  static void Read(const JsonValue& json, Main::InstantiationAnchors::AnyObject& out) {
    out = std::make_shared<JsonValue>(json);
  }
};

}  // namespace engine

namespace Main::InstantiationAnchors {

using engine::JsonMapper;

}  // namespace Main::InstantiationAnchors
