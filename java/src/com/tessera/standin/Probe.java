package com.tessera.standin;

import android.content.Context;

/** Overloads and failures for checking how the bridge picks methods and reports errors. */
public class Probe {
  public static final int LIMIT = 7;
  public static String text = "start";
  public static long counter = 0;
  public static float ratio = 0.5f;
  public static Object thing = null;

  private final String name;

  public Probe(String name) { this.name = name; }

  public static Probe make(String name) { return new Probe(name); }

  public String getName() { return name; }

  public static String pick(Object value) { return "Object"; }
  public static String pick(String value) { return "String:" + value; }
  public static String pick(Context value) { return "Context"; }
  public static String pick(int value) { return "int:" + value; }
  public static String pick(long value) { return "long:" + value; }
  public static String pick(float value) { return "float:" + value; }
  public static String pick(boolean value) { return "boolean:" + value; }

  public static String widen(double value) { return "double:" + value; }
  public static String boxed(Integer value) { return "Integer:" + value; }
  public static String context(Context value) { return "Context:" + value; }

  public static String echo(String value) { return value; }
  public static String nothing() { return null; }
  public static long add(int a, long b) { return a + b; }

  public static void fail(String message) { throw new IllegalArgumentException(message); }

  /** How many live threads have that name. */
  public static int countThreads(String name) {
    int count = 0;
    for (Thread thread : Thread.getAllStackTraces().keySet())
      if (thread.getName().equals(name)) ++count;
    return count;
  }

  /** The thread's name, to see which thread the bridge called from. */
  public static String threadName() { return Thread.currentThread().getName(); }
}
