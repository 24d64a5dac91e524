package com.tessera.player;

import android.app.Activity;

/** The engine's Android player class: holds the running activity and carries messages to the engine. */
public final class TesseraPlayer {
  /** The running activity. */
  public static Activity currentActivity = new com.tessera.sample.MainActivity();

  private TesseraPlayer() {}

  /** Queues text for the handler of that name on a component of the named scene object. */
  public static native void SendMessage(String objectName, String handlerName, String text);
}
