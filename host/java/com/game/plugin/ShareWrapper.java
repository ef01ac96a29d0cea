// Stand-in of the share plug-ins' answer class.
package com.game.plugin;

public final class ShareWrapper {
  private ShareWrapper() {}

  public static native void nativeOnShareResult(String hostClass, int code, String message);
}
