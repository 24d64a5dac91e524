/*
 * Turns a resource name into a shared asset, reading its file only when the cache has no usable
 * entry. Raw bytes and textures take the same path: cache lookup, name check, file read, adoption
 * by the current asset store, then a cache entry. The failures handled here return an empty
 * reference and cache nothing, so a later call looks at the disk again.
 */
#include "engine/Resources.h"

#include "AppState.h"
#include "AssetStore.h"
#include "engine/Files.h"

namespace engine {
namespace {

// A resource name is a relative path that stays inside the resource folder.
bool IsResourceName(std::string_view name) {
  // A leading slash must go: joining an absolute path onto the resource folder would replace the
  // folder.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
  for (const auto& part : std::filesystem::path(name))
    if (part == ".." || part == ".") return false;
  return true;
}

}  // namespace

// `largest` is passed to the file read alone; a cached asset is returned without regard to it.
Ref<RawBytesAsset> Resources::LoadBytes(std::string_view name, std::uint64_t largest) {
  auto& s = CurrentAssets();
  if (auto cached = s.resourceCache.find(name); cached != s.resourceCache.end() && cached->second)
    return cached->second;
  if (!IsResourceName(name)) return {};
  const auto file = CurrentApp().resourcesPath / (std::string(name) + ".bytes");
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  auto content = ReadWholeFile(file, largest);
  if (!content) return {};
  auto ref = s.Adopt(std::make_unique<RawBytesAsset>(std::string(name), std::move(*content)));
  // Overwrites, because an entry whose reference tested empty above may still hold this name.
  s.resourceCache.insert_or_assign(std::string(name), ref);
  return ref;
}

Ref<Texture2D> Resources::LoadTexture(std::string_view name) {
  auto& s = CurrentAssets();
  if (auto cached = s.textureCache.find(name); cached != s.textureCache.end() && cached->second) return cached->second;
  if (!IsResourceName(name)) return {};
  // With both files present the PNG wins, and one that fails to read or decode ends the search
  // without trying the JPG.
  for (const char* extension : {".png", ".jpg"}) {
    const auto file = CurrentApp().resourcesPath / (std::string(name) + extension);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    auto content = ReadWholeFile(file);
    if (!content) return {};
    auto texture = std::make_unique<Texture2D>(std::string(name), 0, 0, TextureFormat::RGBA32);
    if (!texture->LoadImage(*content)) return {};
    auto ref = s.Adopt(std::move(texture));
    s.textureCache.insert_or_assign(std::string(name), ref);
    return ref;
  }
  return {};
}

void Resources::UnloadAsset(Asset& asset) { CurrentAssets().DestroyNow(asset); }

}  // namespace engine

namespace engine {

std::vector<Ref<RawBytesAsset>> RawBytesAsset::LoadedAssets() { return CurrentAssets().Live<RawBytesAsset>(); }

}  // namespace engine
