package android.content;

import android.app.AlarmManager;
import android.app.Application;
import android.content.pm.PackageManager;
import com.tessera.standin.CallLog;

/** The Android context: the services an activity hands out. */
public abstract class Context {
  public static final String ALARM_SERVICE = "alarm";

  public PackageManager getPackageManager() {
    CallLog.add(toString(), "getPackageManager");
    return PackageManager.instance;
  }

  public Object getSystemService(String name) {
    CallLog.add(toString(), "getSystemService", name);
    return ALARM_SERVICE.equals(name) && AlarmManager.available ? AlarmManager.instance : null;
  }

  public Context getApplicationContext() {
    CallLog.add(toString(), "getApplicationContext");
    return Application.instance;
  }
}
