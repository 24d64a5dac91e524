#include "Main/MainScene.h"

#include "Main/AMComm/Encrypt.h"
#include "Main/AMComm/PackAppInfo.h"
#include "Main/BuildSettings.h"
#include "Main/CrashReports.h"
#include "Main/ModuleResource.h"
#include "engine/App.h"
#include "engine/AssetArchive.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "runtime/Runtime.h"

using engine::Log;

engine::RunSetting<bool> MainScene::isAAB{"MainScene::isAAB", false};

MainScene::MainScene() : BUNDLENAME_AM(Main::Settings::BundleNameAM()), BUNDLE_KEY(Main::Settings::BundleKey()) {}

void MainScene::Start() {
  // Before the game's module is loaded: a run that crashes in it again has still told of the last one.
  Main::Crash::Boot();
  LoadScene();
}

void MainScene::LoadScene() {
  engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
  StartLoadScene();
}

// Any error ends the routine where it is raised; the task machinery reports it on the main
// thread after the start callback has returned. Nothing here logs a failure or retries.
engine::Task MainScene::StartLoadScene() {
  const std::string resourceName = Main::ModuleResource::NameFor(BUNDLENAME_AM);
  // A resource too large to be a module is not read at all: it is as good as missing.
  engine::Ref<engine::RawBytesAsset> resource =
      engine::Resources::LoadBytes(resourceName, Main::ModuleResource::kLargestResource);
  if (!resource) throw engine::NullReferenceError();

  Log::Info("Resources Load AM Start");
  std::span<const std::uint8_t> packed(resource->bytes);
  packed = packed.subspan(std::min(packed.size(), Main::ModuleResource::kPrefixLength));
  // The archive opens only when every asset's digest matches and, with a trusted key, its
  // signature is that key's; the reason for a refusal names what is wrong, as the error's text.
  const std::optional<engine::ArchivePublicKey> trustedKey = Main::ModuleResource::TrustedKey();
  std::string whyNot;
  engine::Ref<engine::AssetArchive> archive =
      engine::AssetArchive::LoadFromMemory(packed, &whyNot, trustedKey ? &*trustedKey : nullptr);
  if (!archive) {
    throw engine::NullReferenceError(
        "The entry module's archive was refused: " + (whyNot.empty() ? std::string("it is malformed") : whyNot) + ".");
  }

  const auto assets = archive->LoadAllAssets();
  if (assets.empty()) throw engine::IndexOutOfRangeError();
  const auto moduleAsset = engine::RefCast<engine::RawBytesAsset>(assets[0]);
  if (!moduleAsset) throw engine::NullReferenceError();
  const engine::Bytes& moduleBytes = moduleAsset->bytes;
  Log::Info("amDll length = " + std::to_string(moduleBytes.size()));

  const runtime::Module& assembly = runtime::LoadModule(std::span<const std::uint8_t>(moduleBytes));
  Log::Info("assembly = " + assembly.FullName());

  const runtime::Type* appType = assembly.GetType("StartGame");
  if (appType == nullptr) throw engine::NullReferenceError();
  Log::Info("appType = " + appType->FullName());

  const runtime::Method* mainMethod = appType->GetMethod("StartGameGo");  // several: ambiguous match
  if (mainMethod == nullptr) throw engine::NullReferenceError();
  Log::Info("mainMethod = " + mainMethod->Name());

  mainMethod->Invoke(nullptr, std::span<const runtime::Value>());
  archive->Unload(false);
  co_return;
}

// Catches nothing and logs nothing of its own: a wrong key mostly opens to no content, which the
// record reader turns into no record, and that into a null reference here.
std::optional<std::string> MainScene::GetBundleName() {
  engine::Ref<engine::RawBytesAsset> resource = engine::Resources::LoadBytes("bundleName");
  if (!resource) throw engine::NullReferenceError();
  const engine::Bytes key = Main::AMComm::AES::GetKeyFromPassword(BUNDLE_KEY);
  const std::optional<engine::Bytes> opened = Main::AMComm::AES::DecryptWithAes(resource->bytes, key);
  const auto info = Main::AMComm::PackAppInfo::CreateFromBytes(opened ? engine::BytesArg(*opened) : std::nullopt);
  if (!info) throw engine::NullReferenceError();
  return info->bundleName;
}
