// The web preference record. Its fields start as the empty text, not as no value.
#pragma once

#include <memory>
#include <string_view>

#include "Main/AMComm/SuperJsonObject.h"
#include "Main/Export.h"

namespace Main::AMComm {

/// Web preferences for the loaded game; the shell gives the fields no meaning.
class LAUNCHER_SHELL_API WebPreference : public engine::JsonRecordOf<WebPreference, SuperJsonObject> {
 public:
  /// The record in force, for the loaded game; the shell never sets or reads it.
  static std::shared_ptr<WebPreference> runtime;

  /// Overwrites the fields that `json` names; a refused text is an engine::Error that quotes it.
  /// Hides the base's form, so the inherited FromBytes still passes the mapper's error on.
  void FromJson(std::string_view json);

  engine::JsonText version = "";
  engine::JsonText app = "";
  engine::JsonText cdn = "";
  engine::JsonText server = "";
  engine::JsonText reviewVersion = "";
  engine::JsonText reviewServer = "";
  engine::JsonText extension = "";
  engine::JsonText cdn1 = "";

  TESSERA_JSON_FIELDS(version, app, cdn, server, reviewVersion, reviewServer, extension, cdn1)
};

}  // namespace Main::AMComm
