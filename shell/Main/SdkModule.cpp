// The SDK bridge's class-wide operations, registered with the runtime so that a loaded game (and
// `BaseSDKInterface::CommFunc`) can reach them by name. Operations whose arguments or results cannot
// cross the module boundary (events, maps, proxies, texts that may be none) are left to C++ callers.
#include <string>

#include "Main/BaseSDKInterface.h"
#include "Main/Bootstrap.h"
#include "Main/SDKManager.h"
#include "Main/TrakingSDK.h"
#include "runtime/Runtime.h"

namespace {

TESSERA_MODULE("Main.SDK", "Main.SDK, Version=" LAUNCHER_SHELL_VERSION) {
  module.Type("BaseSDKInterface")
      .Method("InitSDK", &BaseSDKInterface::InitSDK)
      .Method("Login", &BaseSDKInterface::Login)
      .Method("LogOut", &BaseSDKInterface::LogOut)
      .Method("Pay", &BaseSDKInterface::Pay)
      .Method("ClearLoginEvent", &BaseSDKInterface::ClearLoginEvent)
      .Method("ClearPayCallbackEvent", &BaseSDKInterface::ClearPayCallbackEvent)
      .Method("AnySdkGetChannelId", &BaseSDKInterface::AnySdkGetChannelId)
      .Method("AnySdkLogin", &BaseSDKInterface::AnySdkLogin)
      .Method("AnyLogOut", &BaseSDKInterface::AnyLogOut)
      .Method("RealNameRegister", &BaseSDKInterface::RealNameRegister)
      .Method("AntiAddictionQuery", &BaseSDKInterface::AntiAddictionQuery)
      .Method("GetAnyOrderId", &BaseSDKInterface::GetAnyOrderId)
      .Method("ResetPayState", &BaseSDKInterface::ResetPayState)
      .Method("Exit", &BaseSDKInterface::Exit);
  module.Type("SDKManager")
      .Field("inited", SDKManager::inited.Address())
      .Method("Init", &SDKManager::Init)
      .Method("InitDone", &SDKManager::InitDone)
      .Method("TrackEvent", &SDKManager::TrackEvent)
      .Method("GoOpenCommunity", &SDKManager::GoOpenCommunity)
      .Method("GoOpenCs", &SDKManager::GoOpenCs)
      .Method("GoAccountBind", &SDKManager::GoAccountBind);
  module.Type("TrakingSDK")
      .Method("init", &TrakingSDK::init)
      .Method("register", &TrakingSDK::register_)
      .Method("login", &TrakingSDK::login)
      .Method("setryzfStart", &TrakingSDK::setryzfStart)
      .Method("setryzf", &TrakingSDK::setryzf)
      .Method("setOrder", &TrakingSDK::setOrder)
      .Method("setEvent", &TrakingSDK::setEvent)
      .Method("setPrintLog", &TrakingSDK::setPrintLog);
  module.Type("Bootstrap").Method("reboot_app", &Bootstrap::reboot_app);
}

}  // namespace
