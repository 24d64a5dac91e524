package com.tessera.standin;

import java.util.ArrayList;
import java.util.List;

/** What the stand-ins were called with, one entry per call, so that native tests can read it back. */
public final class CallLog {
  private static final List<String> entries = new ArrayList<>();

  private CallLog() {}

  /** Records "owner.method(arguments)", each argument written so that its Java type shows. */
  public static synchronized void add(String owner, String method, Object... arguments) {
    StringBuilder entry = new StringBuilder(owner).append('.').append(method).append('(');
    for (int i = 0; i < arguments.length; ++i) {
      if (i > 0) entry.append(", ");
      entry.append(describe(arguments[i]));
    }
    entries.add(entry.append(')').toString());
  }

  /** Every entry since the last take, one a line, and forgets them. */
  public static synchronized String take() {
    String all = String.join("\n", entries);
    entries.clear();
    return all;
  }

  private static String describe(Object value) {
    if (value == null) return "null";
    if (value instanceof String) return "\"" + value + "\"";
    if (value instanceof Float) return value + "f";
    if (value instanceof Double) return value + "d";
    if (value instanceof Long) return value + "L";
    return value.toString();
  }
}
