package android.content.pm;

import android.content.Intent;
import com.tessera.standin.CallLog;

/** The package manager. */
public class PackageManager {
  public static final PackageManager instance = new PackageManager();
  /** Whether the app has a launch activity. */
  public static boolean hasLaunchIntent = true;

  public Intent getLaunchIntentForPackage(String packageName) {
    CallLog.add("PackageManager", "getLaunchIntentForPackage", packageName);
    return hasLaunchIntent ? new Intent(packageName) : null;
  }
}
