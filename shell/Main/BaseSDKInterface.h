// The loaded game's door to the publisher's Java SDK: outbound calls on the current activity, and the
// SDK's text answers, delivered as messages to this component's handlers, turned into events.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Main/AnySdkScript/GameUser.h"
#include "Main/Export.h"
#include "Main/SdkEvent.h"
#include "engine/Component.h"
#include "engine/RunSetting.h"

namespace engine {
class SceneObject;
}

/// The aggregator's initialisation state; nothing in the shell sets or reads it.
enum class anySDKInitState : std::int32_t { none = 0, succ = 1, fail = 2 };

/// Receives the publisher SDK's messages; every operation and event is class-wide.
class LAUNCHER_SHELL_API BaseSDKInterface : public engine::ComponentOf<BaseSDKInterface> {
 public:
  /// Login answer: token, user id.
  using LoginEvent = SdkHandler<const std::string&, const std::string&>;
  /// Init answer.
  using InitCallbackEvent = SdkHandler<const std::string&>;
  /// A game event from the SDK.
  using GameEvent = SdkHandler<const std::string&>;
  /// Payment answer: code, message.
  using PayEvent = SdkHandler<const std::string&, const std::string&>;

  /// Fired by `LoginCallback`.
  static SdkEvent<BaseSDKInterface, LoginEvent> loginEvent;
  /// Fired by `InitCallback` and `GameEvent_temp`.
  static SdkEvent<BaseSDKInterface, InitCallbackEvent> initCallbackEvent;
  /// Fired by `GameEventCallback`.
  static SdkEvent<BaseSDKInterface, GameEvent> gameEvent;
  /// Fired by `PayCallback`.
  static SdkEvent<BaseSDKInterface, PayEvent> PayCallbackEvent;
  /// `none` at start.
  static engine::RunSetting<anySDKInitState> anySdkInit;

  // Outbound: activity calls.
  /// Asks the SDK to initialise ("SDKInit"); `parm` is not passed on.
  static void InitSDK(const std::string& parm);
  /// "Login".
  static void Login();
  /// "Logout".
  static void LogOut();
  /// "Pay" with (payinfo, ext).
  static void Pay(const std::string& payinfo, const std::string& ext);

  // Inbound handlers, reached by name through messages from Java.
  /// Logs the text, and fires `loginEvent` with the first two "&" parts when it has handlers.
  void LoginCallback(const std::string& text);
  /// Fires `initCallbackEvent`.
  void InitCallback(const std::string& text);
  /// Fires `gameEvent`.
  void GameEventCallback(const std::string& text);
  /// Fires `initCallbackEvent` (the init event, not the game event).
  void GameEvent_temp(const std::string& text);
  /// Fires `PayCallbackEvent` with the first two "&" parts when it has handlers.
  void PayCallback(const std::string& text);
  /// Logs that this is not the aggregator's SDK.
  void UserExternalCall(const std::string& text);
  /// Logs that this is not the aggregator's SDK.
  void IAPExternalCall(const std::string& text);
  /// Logs the SDK's debug text.
  void AndroidDebug(const std::string& text);

  /// Drops every handler of `loginEvent`.
  static void ClearLoginEvent();
  /// Drops every handler of `PayCallbackEvent`.
  static void ClearPayCallbackEvent();
  /// Drops every handler of every event: for a reboot in the same process (registered as state a
  /// reboot forgets).
  static void ForgetEndedRun();

  // The aggregator's interface: nothing, an error line, or the user plugin.
  /// Nothing.
  static void AnySDKInit(const std::string& appKey, const std::string& appSecret, const std::string& privateKey,
                         const std::string& authLoginServer, engine::SceneObject* o);
  /// Logs "不是 any sdk"; the empty text.
  static std::string AnySdkGetChannelId();
  /// The user plugin's `login()`.
  static void AnySdkLogin();
  /// The user plugin's `login(info)`.
  static void AnySdkLoginInfo(const std::map<std::string, std::string>& info);
  /// False.
  static bool AnyLogOut();
  /// Nothing.
  static void AnySdkPay(const std::map<std::string, std::string>& info, const std::string& pluginId);
  /// Nothing.
  static void RealNameRegister();
  /// Logs "不是 any sdk".
  static void SubmitLoginGameRole(const std::map<std::string, std::string>& userInfo);
  /// Nothing.
  static void HideToolBar();
  /// Nothing.
  static void HideToolBar(game::ToolBarPlace align);
  /// Nothing.
  static void AntiAddictionQuery();
  /// Logs "不是 any sdk"; an empty list.
  static std::vector<std::string> GetGameIAPPluginID();
  /// Logs "不是 any sdk"; the empty text.
  static std::string GetAnyOrderId(const std::string& pluginID);
  /// Logs "不是 any sdk".
  static void ResetPayState();
  /// False.
  static bool Exit();

  /// Calls the public class-wide operation `funcName` of a class registered with the runtime
  /// ("Full.Name" among the shell's classes, or "Full.Name, Module"), passing `args` as its text
  /// arguments; unknown classes and operations are logged, the callee's errors pass on.
  static void CommFunc(const std::string& className, const std::string& funcName, const std::vector<std::string>& args);

  bool ReceiveMessage(std::string_view handlerName, const std::string& text) override;
};
