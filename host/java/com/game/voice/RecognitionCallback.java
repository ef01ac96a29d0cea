// Stand-in of the recognition callback class: results the host reports.
package com.game.voice;

public final class RecognitionCallback {
  private RecognitionCallback() {}

  public static native void nativeOnResult(String path, int code, String text);
  public static native void nativeOnError(String path, int code, int detail);
  public static native void nativeOnNetwork(String path, int value);
  public static native void nativeOnMessage(String text);
}
