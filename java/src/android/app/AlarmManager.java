package android.app;

import com.tessera.standin.CallLog;

/** The alarm service. */
public class AlarmManager {
  public static final int RTC = 1;
  public static final AlarmManager instance = new AlarmManager();
  /** Whether getSystemService("alarm") finds the service. */
  public static boolean available = true;

  public void set(int type, long triggerAtMillis, PendingIntent operation) {
    CallLog.add("AlarmManager", "set", type, triggerAtMillis, operation);
  }
}
