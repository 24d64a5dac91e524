package android.os;

import com.tessera.standin.CallLog;

/** The process. Ending it is only recorded: the desktop JVM lives in the host's process. */
public final class Process {
  private Process() {}

  public static int myPid() { return (int) ProcessHandle.current().pid(); }

  public static void killProcess(int pid) { CallLog.add("Process", "killProcess", pid); }
}
