package android.app;

import android.content.Context;

/** The application context. */
public class Application extends Context {
  public static final Application instance = new Application();

  @Override
  public String toString() { return "Application"; }
}
