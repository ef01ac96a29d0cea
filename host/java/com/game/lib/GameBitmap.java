// Stand-in of the bitmap class: measures a text and answers with its size
// during the call, as the host's renderer does.
package com.game.lib;

import static com.game.lib.HostRecord.*;

public final class GameBitmap {
  private GameBitmap() {}

  public static void measureText(String text, String font, int size) {
    record("measureText", text, font, size);
    // A stand-in measure: code points times size, one line high.
    nativeReturnTextSizeBitmapDC(text.codePointCount(0, text.length()) * size, size);
  }

  public static native void nativeReturnTextSizeBitmapDC(int width, int height);
}
