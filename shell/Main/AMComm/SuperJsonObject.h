// The common base of the configuration records: JSON text, UTF-8 bytes and files, through the
// engine's record mapper.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Main/Export.h"
#include "engine/JsonRecord.h"
#include "engine/Nullable.h"

namespace Main::AMComm {

/// A record of text fields that converts to and from JSON; records name their fields with TESSERA_JSON_FIELDS.
class LAUNCHER_SHELL_API SuperJsonObject : public engine::JsonRecord {
 public:
  /// Reads a binary form; the base and the records here have none.
  virtual void FromStream(std::istream& br);
  /// Writes a binary form; the base and the records here have none.
  virtual void ToStream(std::ostream& bw) const;

  /// The record as JSON: indented when `cool`, compact otherwise.
  std::string ToJson(bool cool) const;
  /// The compact JSON as UTF-8 bytes, without a byte-order mark.
  engine::Bytes ToBytes() const;
  /// Overwrites the fields that the UTF-8 JSON `input` names; a missing array is an ArgumentNullError.
  void FromBytes(engine::BytesArg input);
  /// Overwrites the fields that `json` names; the mapper's JsonError when it refuses the text.
  void FromJson(std::string_view json);
  /// Writes the JSON (indented when `cooljson`) to `path`, replacing the file only once the new one is complete.
  void Save(const std::filesystem::path& path, bool cooljson) const;

 protected:
  SuperJsonObject() = default;
};

}  // namespace Main::AMComm
