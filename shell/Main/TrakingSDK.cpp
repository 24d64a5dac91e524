/*
 * Forwards tracking operations to static members of Java classes, found by name on each call, and
 * keeps no state of its own between calls. Method names and argument order must match the Java
 * side, because the C++ compiler can check neither. Only the initialisation needs an application
 * context, which it gets through the player's current activity.
 */
#include "Main/TrakingSDK.h"

using engine::java::JavaClass;
using engine::java::JavaObject;

namespace {
constexpr const char* kTracking = "com.reyun.tracking.sdk.Tracking";
constexpr const char* kConstants = "com.reyun.tracking.common.ReYunConst";
}  // namespace

// Every proxy below is a local, so it is released when the operation ends, however it ends.

JavaObject TrakingSDK::getApplicationContext() {
  const JavaClass player(engine::java::kPlayerClassName);
  const auto activity = player.GetStatic<JavaObject>("currentActivity");
  return activity.Call<JavaObject>("getApplicationContext");  // the activity goes first, then the class
}

void TrakingSDK::init(const std::string& appKey, const std::string& channelId) {
  const JavaClass tracking(kTracking);
  const JavaObject context = getApplicationContext();
  tracking.CallStatic("initWithKeyAndChannelId", context, appKey, channelId);
}

// The underscore is there because `register` is a C++ keyword; the runtime knows this operation as
// "register".
void TrakingSDK::register_(const std::string& account) {
  JavaClass(kTracking).CallStatic("setRegisterWithAccountID", account);
}

void TrakingSDK::login(const std::string& account) {
  JavaClass(kTracking).CallStatic("setLoginSuccessBusiness", account);
}

// A float holds every whole amount only up to 16,777,216: 16,777,217 would arrive as 16,777,216.
void TrakingSDK::setryzfStart(const std::string& transactionId, const std::string& ryzfType,
                              const std::string& currencyType, float currencyAmount) {
  JavaClass(kTracking).CallStatic("setPaymentStart", transactionId, ryzfType, currencyType, currencyAmount);
}

void TrakingSDK::setryzf(const std::string& transactionId, const std::string& ryzfType, const std::string& currencyType,
                         float currencyAmount) {
  JavaClass(kTracking).CallStatic("setPayment", transactionId, ryzfType, currencyType, currencyAmount);
}

void TrakingSDK::setOrder(const std::string& transactionId, const std::string& currencyType, float currencyAmount) {
  JavaClass(kTracking).CallStatic("setOrder", transactionId, currencyType, currencyAmount);
}

void TrakingSDK::setEvent(const std::string& eventName) {
  // The null counts as an argument: without it, Java would be asked for a `setEvent` that takes
  // the name alone.
  JavaClass(kTracking).CallStatic("setEvent", eventName, nullptr);
}

// The optional keeps Java null apart from an empty id.
std::optional<std::string> TrakingSDK::getDeviceId() {
  return JavaClass(kTracking).CallStatic<std::optional<std::string>>("getDeviceId");
}

void TrakingSDK::setPrintLog(bool print) { JavaClass(kConstants).SetStatic("DebugMode", print); }
