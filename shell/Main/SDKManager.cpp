#include "Main/SDKManager.h"

#include "Main/AndroidActivity.h"
#include "Main/BaseSDKInterface.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "runtime/Runtime.h"

namespace {
constexpr const char* kUpdateModule = "AssetManager";
constexpr const char* kUpdateController = "Quillfen.AssetManager.Update.UpdateController";
constexpr const char* kSdkFlag = "isSDKInit";
}  // namespace

engine::RunSetting<bool> SDKManager::inited{"SDKManager::inited", false};

void SDKManager::Init() {
  if (inited) return;
  // Set before the lookups, so after one of them throws, later calls still return at once while
  // `inited` stays true.
  inited = true;

  const runtime::Module* module = runtime::FindModule(kUpdateModule);
  if (module == nullptr) throw engine::NotFoundError(std::string("No loaded module is named ") + kUpdateModule + ".");
  const runtime::Type* controller = module->GetType(kUpdateController);
  if (controller == nullptr)
    throw engine::NotFoundError(std::string("The module ") + kUpdateModule + " has no class " + kUpdateController +
                                ".");
  const runtime::Field* flag = controller->GetField(kSdkFlag);
  if (flag == nullptr)
    throw engine::NotFoundError(std::string(kUpdateController) + " has no public class-wide field " + kSdkFlag + ".");
  flag->Set(true);

  engine::Log::Info("SDKManager.Init Orvek SDK");
  // The guard at the top keeps a repeated call from adding `InitDone` a second time.
  BaseSDKInterface::initCallbackEvent.Add(&SDKManager::InitDone);
}

void SDKManager::InitDone(const std::string&) { engine::Log::Info("SDKManager.InitDone sdk"); }
void SDKManager::TrackEvent(const std::string& s) { AndroidActivity::Call("TrackEvent", s); }
void SDKManager::GoOpenCommunity() { AndroidActivity::Call("GoOpenCommunity"); }
void SDKManager::GoOpenCs(const std::string& code, const std::string& id) {
  AndroidActivity::Call("GoOpenCs", code, id);
}
void SDKManager::GoAccountBind() { AndroidActivity::Call("GoAccountBind"); }
