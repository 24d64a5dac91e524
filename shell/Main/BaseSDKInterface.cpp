/*
 * Carries messages between the shell and the Android side of a login and payment SDK. Outgoing
 * operations such as Login and Pay call a method on the current activity; incoming ones enter
 * through ReceiveMessage, which finds the handler by name in a table and passes it the text. The
 * login and pay handlers cut that text into two parts before firing a static event, so handlers
 * added to an event serve all instances until they are cleared. CommFunc is a separate route that
 * finds a class and method by name. The operations for the other SDK mostly log an error or do
 * nothing.
 */
#include "Main/BaseSDKInterface.h"

#include <utility>

#include "Main/AndroidActivity.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "runtime/Runtime.h"

namespace {

constexpr const char* kNotAnySdk = "不是 any sdk";

// Cuts at every "&", keeping empty parts: "&x" is {"", "x"}, "a&&b" is {"a", "", "b"}.
std::vector<std::string> SplitAtAmpersand(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // When no further "&" is found the step is skipped, so start still marks the beginning of the
  // tail.
  for (std::size_t at; (at = text.find('&', start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  // The tail is added even when empty, so the result has at least one part: "" gives {""}, and
  // "a&" leaves start at 2, the text's length, where substr yields "".
  parts.push_back(text.substr(start));
  return parts;
}

// The first two parts of a two-part answer; an answer without "&" is an error that ends the message.
std::pair<std::string, std::string> TwoParts(const std::string& text) {
  auto parts = SplitAtAmpersand(text);
  // Parts after the second are dropped: "a&b&c" gives a and b. A lone "&" passes with two empty
  // parts.
  if (parts.size() < 2) throw engine::IndexOutOfRangeError();
  return {std::move(parts[0]), std::move(parts[1])};
}

// A class of the shell's, or with ", Module" one of that module's.
const runtime::Type* FindCallableType(std::string_view className) {
  const std::size_t comma = className.find(',');
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  // "Foo.Bar, Game" has its comma at 7, so Foo.Bar is sought in module Game alone; a miss there
  // does not fall back to the built-in modules.
  if (comma != std::string_view::npos) {
    const runtime::Module* module = runtime::FindModule(trim(className.substr(comma + 1)));
    return module == nullptr ? nullptr : module->GetType(trim(className.substr(0, comma)));
  }
  // Without a comma the name is used untrimmed, and the first built-in module in the list that has
  // the type wins.
  for (const runtime::Module* module : runtime::LoadedModules())
    if (module->IsBuiltIn())
      if (const runtime::Type* type = module->GetType(className)) return type;
  return nullptr;
}

using Handler = void (BaseSDKInterface::*)(const std::string&);
// ReceiveMessage reaches only the methods listed here, so a new callback needs an entry as well as
// the Handler signature.
constexpr std::pair<std::string_view, Handler> kHandlers[] = {
    {"LoginCallback", &BaseSDKInterface::LoginCallback},
    {"InitCallback", &BaseSDKInterface::InitCallback},
    {"GameEventCallback", &BaseSDKInterface::GameEventCallback},
    {"GameEvent_temp", &BaseSDKInterface::GameEvent_temp},
    {"PayCallback", &BaseSDKInterface::PayCallback},
    {"UserExternalCall", &BaseSDKInterface::UserExternalCall},
    {"IAPExternalCall", &BaseSDKInterface::IAPExternalCall},
    {"AndroidDebug", &BaseSDKInterface::AndroidDebug},
};

}  // namespace

// The events are defined ahead of forgetHandlers, which takes them as arguments: dynamic
// initialization within one source file follows the order of definition.
SdkEvent<BaseSDKInterface, BaseSDKInterface::LoginEvent> BaseSDKInterface::loginEvent;
SdkEvent<BaseSDKInterface, BaseSDKInterface::InitCallbackEvent> BaseSDKInterface::initCallbackEvent;
SdkEvent<BaseSDKInterface, BaseSDKInterface::GameEvent> BaseSDKInterface::gameEvent;
SdkEvent<BaseSDKInterface, BaseSDKInterface::PayEvent> BaseSDKInterface::PayCallbackEvent;
engine::RunSetting<anySDKInitState> BaseSDKInterface::anySdkInit{"BaseSDKInterface::anySdkInit", anySDKInitState::none};

void BaseSDKInterface::InitSDK(const std::string&) { AndroidActivity::Call("SDKInit"); }
void BaseSDKInterface::Login() { AndroidActivity::Call("Login"); }
void BaseSDKInterface::LogOut() { AndroidActivity::Call("Logout"); }
void BaseSDKInterface::Pay(const std::string& payinfo, const std::string& ext) {
  AndroidActivity::Call("Pay", payinfo, ext);
}

void BaseSDKInterface::LoginCallback(const std::string& text) {
  engine::Log::Info("LoginCallback = " + text);
  // Checked before the split, so with nobody listening a text without "&" is ignored instead of
  // raising an error.
  if (!loginEvent.HasHandlers()) return;
  const auto [token, uid] = TwoParts(text);
  loginEvent.Fire(token, uid);
}

void BaseSDKInterface::InitCallback(const std::string& text) { initCallbackEvent.Fire(text); }
void BaseSDKInterface::GameEventCallback(const std::string& text) { gameEvent.Fire(text); }
void BaseSDKInterface::GameEvent_temp(const std::string& text) { initCallbackEvent.Fire(text); }

void BaseSDKInterface::PayCallback(const std::string& text) {
  if (!PayCallbackEvent.HasHandlers()) return;
  const auto [code, message] = TwoParts(text);
  PayCallbackEvent.Fire(code, message);
}

void BaseSDKInterface::UserExternalCall(const std::string&) { engine::Log::Error(kNotAnySdk); }
void BaseSDKInterface::IAPExternalCall(const std::string&) { engine::Log::Error(kNotAnySdk); }
void BaseSDKInterface::AndroidDebug(const std::string& text) { engine::Log::Info("androidDebug = " + text); }

void BaseSDKInterface::ClearLoginEvent() { loginEvent.Clear(); }
void BaseSDKInterface::ClearPayCallbackEvent() { PayCallbackEvent.Clear(); }
// An event added to the class belongs here, in the emptiness test of forgetHandlers and in its
// list of parts; otherwise its handlers outlive the run unnoticed.
void BaseSDKInterface::ForgetEndedRun() {
  loginEvent.Clear();
  initCallbackEvent.Clear();
  gameEvent.Clear();
  PayCallbackEvent.Clear();
}

namespace {
// Once added to gameEvent this makes the emptiness test below return false, until ForgetEndedRun
// clears the event.
void NoHandler(const std::string&) {}
// The events' handlers are the previous game's functions.
engine::RunStateHook forgetHandlers(
    "BaseSDKInterface's events", BaseSDKInterface::loginEvent, [] { BaseSDKInterface::ForgetEndedRun(); },
    [] {
      return !BaseSDKInterface::loginEvent.HasHandlers() && !BaseSDKInterface::initCallbackEvent.HasHandlers() &&
             !BaseSDKInterface::gameEvent.HasHandlers() && !BaseSDKInterface::PayCallbackEvent.HasHandlers();
    },
    [] { BaseSDKInterface::gameEvent.Add(&NoHandler); },
    {engine::RunState::PartOf(BaseSDKInterface::initCallbackEvent),
     engine::RunState::PartOf(BaseSDKInterface::gameEvent),
     engine::RunState::PartOf(BaseSDKInterface::PayCallbackEvent)});
}  // namespace

void BaseSDKInterface::AnySDKInit(const std::string&, const std::string&, const std::string&, const std::string&,
                                  engine::SceneObject*) {}

std::string BaseSDKInterface::AnySdkGetChannelId() {
  engine::Log::Error(kNotAnySdk);
  return {};
}

// Call this and AnySdkLoginInfo on the main thread, since getInstance creates the instance without
// a lock.
void BaseSDKInterface::AnySdkLogin() { game::GameUser::getInstance().login(); }
void BaseSDKInterface::AnySdkLoginInfo(const std::map<std::string, std::string>& info) {
  game::GameUser::getInstance().login(info);
}
bool BaseSDKInterface::AnyLogOut() { return false; }
void BaseSDKInterface::AnySdkPay(const std::map<std::string, std::string>&, const std::string&) {}
void BaseSDKInterface::RealNameRegister() {}
void BaseSDKInterface::SubmitLoginGameRole(const std::map<std::string, std::string>&) {
  engine::Log::Error(kNotAnySdk);
}
void BaseSDKInterface::HideToolBar() {}
void BaseSDKInterface::HideToolBar(game::ToolBarPlace) {}
void BaseSDKInterface::AntiAddictionQuery() {}

std::vector<std::string> BaseSDKInterface::GetGameIAPPluginID() {
  engine::Log::Error(kNotAnySdk);
  return {};
}

std::string BaseSDKInterface::GetAnyOrderId(const std::string&) {
  engine::Log::Error(kNotAnySdk);
  return {};
}

void BaseSDKInterface::ResetPayState() { engine::Log::Error(kNotAnySdk); }
bool BaseSDKInterface::Exit() { return false; }

void BaseSDKInterface::CommFunc(const std::string& className, const std::string& funcName,
                                const std::vector<std::string>& args) {
  if (className.empty() || funcName.empty()) return;
  const runtime::Type* type = FindCallableType(className);
  if (type == nullptr) {
    engine::Log::Error("找不到类 =" + className);
    return;
  }
  // The lookup uses the name alone; the arguments play no part in choosing the method.
  const runtime::Method* method = type->GetMethod(funcName);
  if (method == nullptr) {
    engine::Log::Error("找不到方法 = " + funcName);
    return;
  }
  method->InvokeWithText(args);
}

bool BaseSDKInterface::ReceiveMessage(std::string_view handlerName, const std::string& text) {
  for (const auto& [name, handler] : kHandlers) {
    if (name == handlerName) {
      (this->*handler)(text);
      // True means a handler ran, not that an event had listeners. An error thrown by the handler,
      // such as the one from TwoParts, passes to the caller instead.
      return true;
    }
  }
  return false;
}
