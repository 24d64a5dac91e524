// The tracking SDK for Android: each operation is one class call on "com.reyun.tracking.sdk.Tracking"
// (or a static field of "com.reyun.tracking.common.ReYunConst"), whose proxy is released before the
// operation returns, also when it fails.
#pragma once

#include <optional>
#include <string>

#include "Main/Export.h"
#include "engine/java/JavaBridge.h"

/// Class-wide tracking operations for the loaded game.
class LAUNCHER_SHELL_API TrakingSDK {
 public:
  /// The object the current activity returns from "getApplicationContext".
  static engine::java::JavaObject getApplicationContext();
  /// "initWithKeyAndChannelId" with (application context, appKey, channelId).
  static void init(const std::string& appKey, const std::string& channelId);
  /// "setRegisterWithAccountID" with (account).
  static void register_(const std::string& account);
  /// "setLoginSuccessBusiness" with (account).
  static void login(const std::string& account);
  /// "setPaymentStart" with (transactionId, ryzfType, currencyType, currencyAmount as a Java float).
  static void setryzfStart(const std::string& transactionId, const std::string& ryzfType,
                           const std::string& currencyType, float currencyAmount);
  /// "setPayment" with (transactionId, ryzfType, currencyType, currencyAmount as a Java float).
  static void setryzf(const std::string& transactionId, const std::string& ryzfType, const std::string& currencyType,
                      float currencyAmount);
  /// "setOrder" with (transactionId, currencyType, currencyAmount as a Java float).
  static void setOrder(const std::string& transactionId, const std::string& currencyType, float currencyAmount);
  /// "setEvent" with (eventName, Java null).
  static void setEvent(const std::string& eventName);
  /// What "getDeviceId" returns; none for Java null.
  static std::optional<std::string> getDeviceId();
  /// Sets the static boolean "DebugMode" of "com.reyun.tracking.common.ReYunConst".
  static void setPrintLog(bool print);
};
