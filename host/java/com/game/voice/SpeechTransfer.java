// Stand-in of the speech transfer class: voice uploads and downloads.
package com.game.voice;

import static com.game.lib.HostRecord.*;

public final class SpeechTransfer {
  private SpeechTransfer() {}

  public static int static_upload(String path, String url, int timeout) {
    return integer("static_upload", path, url, timeout);
  }
  public static int static_download(String path, String url, int timeout) {
    return integer("static_download", path, url, timeout);
  }

  public static native void nativeOnUploadFinished(String path, int state, String url);
  public static native void nativeOnDownloadFinished(String path, int state);
}
