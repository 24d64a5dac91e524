package android.content;

import com.tessera.standin.CallLog;

/** An intent naming the package it launches. */
public class Intent {
  private final String packageName;
  private int flags = 0x10000000;

  public Intent(String packageName) { this.packageName = packageName; }

  public Intent setFlags(int flags) {
    CallLog.add("Intent", "setFlags", flags);
    this.flags = flags;
    return this;
  }

  public int getFlags() { return flags; }

  @Override
  public String toString() { return "Intent(" + packageName + ")"; }
}
