package com.tessera.sample;

import android.app.Activity;
import com.tessera.player.TesseraPlayer;
import com.tessera.standin.CallLog;

/** The game's activity with the publisher SDK's methods. Answers come back as messages, as the SDK's do. */
public class MainActivity extends Activity {
  /** The scene object that carries the SDK facade's message handlers. */
  public static String answerTarget = "BaseSDKInterface";
  public static String initAnswer = "init_succ";
  public static String loginAnswer = "tok&42";
  public static String payAnswer = "0&paid";

  public void SDKInit() {
    CallLog.add("MainActivity", "SDKInit");
    answer("InitCallback", initAnswer);
  }

  public void Login() {
    CallLog.add("MainActivity", "Login");
    answer("LoginCallback", loginAnswer);
  }

  public void Logout() { CallLog.add("MainActivity", "Logout"); }

  public void Pay(String payInfo, String ext) {
    CallLog.add("MainActivity", "Pay", payInfo, ext);
    answer("PayCallback", payAnswer);
  }

  public void TrackEvent(String event) { CallLog.add("MainActivity", "TrackEvent", event); }

  public void GoOpenCommunity() { CallLog.add("MainActivity", "GoOpenCommunity"); }

  public void GoOpenCs(String code, String id) { CallLog.add("MainActivity", "GoOpenCs", code, id); }

  public void GoAccountBind() { CallLog.add("MainActivity", "GoAccountBind"); }

  @Override
  public String toString() { return "MainActivity"; }

  // The SDK answers from a thread of its own; joining it keeps the order of events fixed for tests.
  private static void answer(String handler, String text) {
    Thread sender = new Thread(() -> TesseraPlayer.SendMessage(answerTarget, handler, text), "sdk-answer");
    sender.start();
    try {
      sender.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }
}
