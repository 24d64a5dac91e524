/*
 * Moves the given name into the asset base and fills the fixed list.
 */
#include "Main/InstantiationAnchors/AOTAssemblyManifest.h"

AOTAssemblyManifest::AOTAssemblyManifest(std::string assetName)
    : engine::Asset(std::move(assetName)), AOTMetadataDlls{"mscorlib", "System", "System.Core"} {}
