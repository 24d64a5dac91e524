#include "engine/AssetArchive.h"

#include <algorithm>

#include "AssetStore.h"

namespace engine {
namespace {
std::size_t openArchives = 0;
}  // namespace

// The size is read from entries_ because the parameter has been moved from, so entries_ must be
// declared before loaded_.
AssetArchive::AssetArchive(std::vector<ArchiveEntry> entries) : entries_(std::move(entries)), loaded_(entries_.size()) {
  ++openArchives;
}

AssetArchive::~AssetArchive() { --openArchives; }

std::size_t AssetArchive::OpenCount() { return openArchives; }

Ref<AssetArchive> AssetArchive::LoadFromMemory(std::span<const std::uint8_t> bytes, std::string* whyNot,
                                               const ArchivePublicKey* trustedKey) {
  auto entries = ParseArchive(bytes, whyNot, trustedKey);
  if (!entries) return {};
  return CurrentAssets().Adopt(std::unique_ptr<AssetArchive>(new AssetArchive(std::move(*entries))));
}

std::vector<std::string> AssetArchive::GetAllAssetNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

Ref<Asset> AssetArchive::Materialize(std::size_t index) {
  if (loaded_[index]) return loaded_[index];
  auto& entry = entries_[index];
  std::unique_ptr<Asset> asset;
  switch (entry.kind) {
    case AssetKind::RawBytes: asset = std::make_unique<RawBytesAsset>(entry.name, entry.data); break;
    default: asset = std::make_unique<Asset>(entry.name); break;  // decoded kinds come with their asset types
  }
  loaded_[index] = CurrentAssets().Adopt(std::move(asset));
  return loaded_[index];
}

std::vector<Ref<Asset>> AssetArchive::LoadAllAssets() {
  std::vector<Ref<Asset>> all;
  all.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) all.push_back(Materialize(i));
  return all;
}

Ref<Asset> AssetArchive::LoadAsset(std::string_view name) {
  // The parser refuses repeated names, so the first match is the only one.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return Materialize(i);
  return {};
}

void AssetArchive::Unload(bool unloadAllLoadedObjects) {
  auto& s = CurrentAssets();
  if (unloadAllLoadedObjects)
    for (auto& asset : loaded_)
      if (auto* object = asset.Get()) s.DestroyNow(*object);
  s.DestroyNow(*this);  // frees this object: nothing may follow
}

}  // namespace engine
