package android.app;

import android.content.Context;
import com.tessera.standin.CallLog;

/** An Android activity. */
public class Activity extends Context {
  public void finish() { CallLog.add(toString(), "finish"); }
}
