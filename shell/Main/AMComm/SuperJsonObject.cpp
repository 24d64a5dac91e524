/*
 * Converts records between their fields, JSON text, bytes and files, with the engine's mapper
 * doing the parsing and writing; ToBytes and Save both build on ToJson, and FromBytes feeds
 * FromJson.
 */
#include "Main/AMComm/SuperJsonObject.h"

#include "engine/Errors.h"
#include "engine/Files.h"

namespace Main::AMComm {

void SuperJsonObject::FromStream(std::istream&) {}
void SuperJsonObject::ToStream(std::ostream&) const {}

std::string SuperJsonObject::ToJson(bool cool) const { return engine::WriteJson(*this, cool); }

engine::Bytes SuperJsonObject::ToBytes() const {
  const std::string json = ToJson(false);
  return engine::Bytes(json.begin(), json.end());
}

void SuperJsonObject::FromBytes(engine::BytesArg input) {
  if (!input) throw engine::ArgumentNullError("input");
  FromJson(std::string_view(reinterpret_cast<const char*>(input->data()), input->size()));
}

void SuperJsonObject::FromJson(std::string_view json) { engine::ReadJson(json, *this); }

void SuperJsonObject::Save(const std::filesystem::path& path, bool cooljson) const {
  const std::string json = ToJson(cooljson);
  // The span only borrows the text, so `json` must stay alive until the write returns.
  engine::WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

}  // namespace Main::AMComm
