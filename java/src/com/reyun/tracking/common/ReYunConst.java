package com.reyun.tracking.common;

/** The tracking SDK's switches. */
public final class ReYunConst {
  /** Whether the SDK prints its log. */
  public static boolean DebugMode = false;

  private ReYunConst() {}
}
