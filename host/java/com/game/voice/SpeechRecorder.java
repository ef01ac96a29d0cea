// Stand-in of the speech class: recording and playback.
package com.game.voice;

import static com.game.lib.HostRecord.*;

public final class SpeechRecorder {
  private SpeechRecorder() {}

  public static int static_startRecord(String path) { return integer("static_startRecord", path); }
  public static int static_endRecord(int save) { return integer("static_endRecord", save); }
  public static int static_startPlay(String path) { return integer("static_startPlay", path); }
  public static int static_endPlay() { return integer("static_endPlay"); }
  public static int static_requestRecordPermission() {
    return integer("static_requestRecordPermission");
  }
  public static void static_setPlayVolume(float v) { record("static_setPlayVolume", v); }
  public static float static_getPlayVolume() { return real("static_getPlayVolume"); }
  public static int static_getRecordTimeLimit() { return integer("static_getRecordTimeLimit"); }
  public static void static_setRecordTimeLimit(int n) { record("static_setRecordTimeLimit", n); }

  public static native void nativeOnPlayEnded();
  public static native void nativeOnRecordData(byte[] pcm, int bytes, byte[] format);
  public static native void nativeOnRecordSaved(String path);
  public static native void nativeOnRecordPermission(int value);
  public static native int nativeEncodeAndSave(byte[] pcm, int bytes, String voicePath);
  public static native int nativeDecodeAndSave(String voicePath, String wavPath);
}
