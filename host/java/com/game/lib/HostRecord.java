// What the stand-in host classes were asked, and what they answer.
//
// Each stand-in method records "name(arg, arg)" and answers from the value
// set for its name (answer); without one, the neutral value.
package com.game.lib;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

public final class HostRecord {
  private static final List<String> calls = new ArrayList<>();
  private static final Map<String, String> answers = new HashMap<>();

  private HostRecord() {}

  public static synchronized void answer(String name, String value) {
    answers.put(name, value);
  }

  public static synchronized String[] takeCalls() {
    String[] out = calls.toArray(new String[0]);
    calls.clear();
    return out;
  }

  static String show(Object a) {
    if (a instanceof String[]) return Arrays.toString((String[]) a);
    return String.valueOf(a);
  }

  public static synchronized String record(String name, Object... args) {
    StringBuilder b = new StringBuilder(name).append('(');
    for (int i = 0; i < args.length; ++i) b.append(i == 0 ? "" : ",").append(show(args[i]));
    calls.add(b.append(')').toString());
    return answers.get(name);
  }

  public static String text(String name, Object... args) {
    String v = record(name, args);
    return v == null ? "" : v;
  }

  public static boolean bool(String name, Object... args) {
    return Boolean.parseBoolean(record(name, args));
  }

  public static int integer(String name, Object... args) {
    String v = record(name, args);
    return v == null ? 0 : Integer.parseInt(v);
  }

  public static long longInteger(String name, Object... args) {
    String v = record(name, args);
    return v == null ? 0 : Long.parseLong(v);
  }

  public static float real(String name, Object... args) {
    String v = record(name, args);
    return v == null ? 0 : Float.parseFloat(v);
  }

  public static double real64(String name, Object... args) {
    String v = record(name, args);
    return v == null ? 0 : Double.parseDouble(v);
  }

  // Loads the native library as the host's start-up does.
  public static void load(String path) {
    System.load(path);
  }
}
