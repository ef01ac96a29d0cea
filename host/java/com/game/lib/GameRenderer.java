// Stand-in of the GL renderer class: the frame loop's natives.
package com.game.lib;

public final class GameRenderer {
  private GameRenderer() {}

  public static native void nativeInit(int width, int height);
  public static native void nativeOnSurfaceChanged(int width, int height);
  public static native void nativeRender();
  public static native void nativeOnPause();
  public static native void nativeOnResume();
  public static native void nativeRestartGame();
  public static native boolean nativeBackgroundFetch();
  public static native void nativeTouchesBegin(int id, float x, float y);
  public static native void nativeTouchesEnd(int id, float x, float y);
  public static native void nativeTouchesMove(int[] ids, float[] xs, float[] ys);
  public static native void nativeTouchesCancel(int[] ids, float[] xs, float[] ys);
  public static native void nativeKeyEvent(int keyCode, boolean pressed, boolean alt, boolean ctrl);
  public static native void nativeMouseScroll(float x, float y);
}
