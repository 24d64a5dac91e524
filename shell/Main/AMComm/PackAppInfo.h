// The bundle-information record that the sealed "bundleName" resource carries.
#pragma once

#include <memory>

#include "Main/AMComm/SuperJsonObject.h"
#include "Main/Export.h"

namespace Main::AMComm {

/// Bundle information: the bundle's name.
class LAUNCHER_SHELL_API PackAppInfo : public engine::JsonRecordOf<PackAppInfo, SuperJsonObject> {
 public:
  /// A record filled from UTF-8 JSON `bs`; none for missing bytes, and none after logging the error when reading fails.
  static std::unique_ptr<PackAppInfo> CreateFromBytes(engine::BytesArg bs);

  engine::JsonText bundleName;

  TESSERA_JSON_FIELDS(bundleName)
};

}  // namespace Main::AMComm
