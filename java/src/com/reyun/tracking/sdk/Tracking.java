package com.reyun.tracking.sdk;

import android.content.Context;
import com.tessera.standin.CallLog;
import java.util.Map;

/** The tracking SDK's entry points. */
public final class Tracking {
  /** What getDeviceId reports. */
  public static String deviceId = "tracking-device-1";
  /** When set, every call fails with this message, as a failing SDK would. */
  public static String failure = null;

  private Tracking() {}

  public static void initWithKeyAndChannelId(Context context, String appKey, String channelId) {
    record("initWithKeyAndChannelId", context, appKey, channelId);
  }

  public static void setRegisterWithAccountID(String account) { record("setRegisterWithAccountID", account); }

  public static void setLoginSuccessBusiness(String account) { record("setLoginSuccessBusiness", account); }

  public static void setPaymentStart(String transactionId, String paymentType, String currencyType, float amount) {
    record("setPaymentStart", transactionId, paymentType, currencyType, amount);
  }

  public static void setPayment(String transactionId, String paymentType, String currencyType, float amount) {
    record("setPayment", transactionId, paymentType, currencyType, amount);
  }

  public static void setOrder(String transactionId, String currencyType, float amount) {
    record("setOrder", transactionId, currencyType, amount);
  }

  public static void setEvent(String eventName, Map<String, String> extra) { record("setEvent", eventName, extra); }

  public static String getDeviceId() {
    record("getDeviceId");
    return deviceId;
  }

  private static void record(String method, Object... arguments) {
    if (failure != null) throw new IllegalStateException(failure);
    CallLog.add("Tracking", method, arguments);
  }
}
