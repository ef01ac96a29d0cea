// Stand-in of the GL view class: screen, restart and the system edit control.
package com.game.lib;

import static com.game.lib.HostRecord.*;

public final class GameGLSurfaceView {
  private GameGLSurfaceView() {}

  public static void enableIdleSleep(boolean on) { record("enableIdleSleep", on); }
  public static void restartGame() { record("restartGame"); }
  public static void createEditText() { record("createEditText"); }
  public static void setEditTextFrame(int x, int y, int w, int h) {
    record("setEditTextFrame", x, y, w, h);
  }
  public static void setEditTextFocus(boolean focus, boolean multiLine, boolean c) {
    record("setEditTextFocus", focus, multiLine, c);
  }
  public static void setEditTextLimit(int n) { record("setEditTextLimit", n); }
  public static void setEditTextSecurity(boolean on) { record("setEditTextSecurity", on); }
  public static void setEditTextAlign(int h, int v) { record("setEditTextAlign", h, v); }
  public static void setEditTextFont(String font) { record("setEditTextFont", font); }
  public static void setEditTextFontSize(int size) { record("setEditTextFontSize", size); }
  public static void setEditTextColor(int r, int g, int b) { record("setEditTextColor", r, g, b); }
  public static void setEditTextPrompt(String text) { record("setEditTextPrompt", text); }
  public static void setEditTextString(String text) { record("setEditTextString", text); }
  public static String getEditTextString() { return text("getEditTextString"); }
  public static void setEditTextCursorPos(int pos) { record("setEditTextCursorPos", pos); }
  public static int getEditTextCursorPos() { return integer("getEditTextCursorPos"); }
  public static void setEditTextKeyboardType(int type) { record("setEditTextKeyboardType", type); }
  public static void setEditTextReturnKeyType(int type) {
    record("setEditTextReturnKeyType", type);
  }

  public static native int nativeOnAttachWithIME();
  public static native int nativeOnDetachWithIME(int reason);
  public static native int nativeOnInsertText(String text, int position, int length);
  public static native int nativeOnRemoveText(String text, int position, int length);
  public static native int nativeOnModifyText(String text, int a, int b, int c);
}
