package android.app;

import android.content.Context;
import android.content.Intent;
import com.tessera.standin.CallLog;

/** An intent to be sent later on the app's behalf. */
public class PendingIntent {
  private final Intent intent;

  private PendingIntent(Intent intent) { this.intent = intent; }

  public static PendingIntent getActivity(Context context, int requestCode, Intent intent, int flags) {
    CallLog.add("PendingIntent", "getActivity", context, requestCode, intent, flags);
    return new PendingIntent(intent);
  }

  @Override
  public String toString() { return "PendingIntent(" + intent + ")"; }
}
