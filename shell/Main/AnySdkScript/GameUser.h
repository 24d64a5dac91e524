// The user-account side of an SDK aggregator's plugin interface. On this system every operation only
// says that the platform does not support it and returns a neutral value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Main/Export.h"

namespace engine {
class Component;
}

namespace game {

/// Codes of the results of user actions.
enum class UserActionResultCode : std::int32_t {
  kInitSuccess = 0,
  kInitFail = 1,
  kLoginSuccess = 2,
  kLoginNetworkError = 3,
  kLoginNoNeed = 4,
  kLoginFail = 5,
  kLoginCancel = 6,
  kLogoutSuccess = 7,
  kLogoutFail = 8,
  kPlatformEnter = 9,
  kPlatformBack = 10,
  kPausePage = 11,
  kExitPage = 12,
  kAntiAddictionQuery = 13,
  kRealNameRegister = 14,
  kAccountSwitchSuccess = 15,
  kAccountSwitchFail = 16,
  kOpenShop = 17,
  kAccountSwitchCancel = 18,
  kGameExitPage = 19,
  kUserExtension = 50000,
};

/// Positions of the plugin's tool bar; 0 names no position.
enum class ToolBarPlace : std::int32_t {
  kToolBarTopLeft = 1,
  kToolBarTopRight = 2,
  kToolBarMidLeft = 3,
  kToolBarMidRight = 4,
  kToolBarBottomLeft = 5,
  kToolBarBottomRight = 6,
};

/// The aggregator's user plugin; a single instance reached through `getInstance`.
class LAUNCHER_SHELL_API GameUser {
 public:
  GameUser() = default;

  /// The single instance, made on the first call (main thread only: it takes no lock).
  static GameUser& getInstance();

  /// Not supported.
  void login();
  /// Not supported.
  void login(const std::string& serverID, const std::string& authLoginServer);
  /// Not supported.
  void login(const std::map<std::string, std::string>& info);
  /// Not supported; the empty text.
  std::string getUserID();
  /// Not supported; false.
  bool isLogined();
  /// Not supported; false.
  bool isFunctionSupported(const std::string& functionName);
  /// Not supported.
  void setDebugMode(bool bDebug);
  /// Not supported.
  void setListener(engine::Component* listener, const std::string& functionName);
  /// Not supported; the empty text.
  std::string getPluginId();
  /// Not supported; the empty text.
  std::string getPluginVersion();
  /// Not supported; the empty text.
  std::string getSDKVersion();
  /// Logs that this is not the aggregator's SDK.
  void callFuncWithParam(const std::string& functionName);

 private:
  static std::unique_ptr<GameUser> _instance;
};

}  // namespace game
