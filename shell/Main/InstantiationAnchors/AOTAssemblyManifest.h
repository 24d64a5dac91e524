// The data asset that lists the metadata libraries the runtime supplements ahead-of-time code with.
#pragma once

#include <string>
#include <vector>

#include "Main/InternalExport.h"
#include "engine/Asset.h"

class LAUNCHER_SHELL_INTERNAL_API AOTAssemblyManifest final : public engine::Asset {
 public:
  /// A manifest named `assetName` listing "mscorlib", "System" and "System.Core".
  explicit AOTAssemblyManifest(std::string assetName = "AOTAssemblyManifest");
  /// The metadata libraries, in load order; nothing in the shell reads them.
  std::vector<std::string> AOTMetadataDlls;
};
