// Stand-in of the host helper class: device services, and the natives the
// host calls back with.
package com.game.lib;

import static com.game.lib.HostRecord.*;

public final class GameHelper {
  private GameHelper() {}

  public static long GetElapsedTime() { return longInteger("GetElapsedTime"); }
  public static double GetTimeIntervalSince1970() { return real64("GetTimeIntervalSince1970"); }
  public static String getCurrentDateTime() { return text("getCurrentDateTime"); }
  public static String getUserName() { return text("getUserName"); }
  public static String getSysVersion() { return text("getSysVersion"); }
  public static String getVersion() { return text("getVersion"); }
  public static String getAndroidId() { return text("getAndroidId"); }
  public static String getDeviceId() { return text("getDeviceId"); }
  public static String getImsi() { return text("getImsi"); }
  public static String getVendor() { return text("getVendor"); }
  public static String getDeviceModel() { return text("getDeviceModel"); }
  public static String getCurrentLanguage() { return text("getCurrentLanguage"); }
  public static String getPackageName() { return text("getPackageName"); }
  public static boolean isTablet() { return bool("isTablet"); }
  public static void openSetting(int page) { record("openSetting", page); }
  public static long getAvailMemory() { return longInteger("getAvailMemory"); }
  public static long getUsedMemory() { return longInteger("getUsedMemory"); }
  public static boolean isEnableInternet() { return bool("isEnableInternet"); }
  public static boolean isEnableWIFI() { return bool("isEnableWIFI"); }
  public static int getNetworkType() { return integer("getNetworkType"); }
  public static String getWifiIPAddress() { return text("getWifiIPAddress"); }
  public static boolean isDirExist(String dir) { return bool("isDirExist", dir); }
  public static boolean createDir(String dir) { return bool("createDir", dir); }
  public static boolean setFileModTime(String path, String time) {
    return bool("setFileModTime", path, time);
  }
  public static String getClipboardString() { return text("getClipboardString"); }
  public static void setClipboardString(String text) { record("setClipboardString", text); }
  public static void openUrl(String url) { record("openUrl", url); }
  public static void openUrlInApp(String url, float width, float height, boolean a, boolean b,
      int fps, boolean c, boolean d) {
    record("openUrlInApp", url, width, height, a, b, fps, c, d);
  }
  public static void jumpToApp(String pkg, String activity) { record("jumpToApp", pkg, activity); }
  public static void showAlertView(String title, String message, String[] buttons, boolean flag) {
    record("showAlertView", title, message, buttons, flag);
  }
  public static void getMyUniqueIdentifier(String a, String b) {
    record("getMyUniqueIdentifier", a, b);
  }
  public static void clearMyUniqueIdentifier() { record("clearMyUniqueIdentifier"); }
  public static void getPhoto(int source, String path, float w, float h, String format) {
    record("getPhoto", source, path, w, h, format);
  }
  public static float getDeviceVolume() { return real("getDeviceVolume"); }
  public static void setDeviceVolume(float v) { record("setDeviceVolume", v); }
  public static void downLoadByQueue(String[] urls, String dir, boolean flag) {
    record("downLoadByQueue", urls, dir, flag);
  }
  public static void openApk(String path) { record("openApk", path); }
  public static void setMyUserDataKeyConfig(String first, String second) {
    record("setMyUserDataKeyConfig", first, second);
  }
  public static boolean writeUserData(String value, String name) {
    return bool("writeUserData", value, name);
  }
  public static String readUserData(String name) { return text("readUserData", name); }
  public static String strURLEncode(String s) { return text("strURLEncode", s); }
  public static String strURLDecode(String s) { return text("strURLDecode", s); }
  public static boolean upZipFile(String zip, String dir, boolean flag) {
    return bool("upZipFile", zip, dir, flag);
  }
  public static void upZipFileAsync(String zip, String dir, boolean flag) {
    record("upZipFileAsync", zip, dir, flag);
  }
  public static long getCopyPercentage() { return longInteger("getCopyPercentage"); }

  public static native void nativeReqSDKAccountCallback(int success, String text);
  public static native void nativeGetPhotoCallback(int success, String path);
  public static native void nativeAlertViewOnClick(int button);
  public static native void nativeWebBrowserCloseClick(int frameRate);
  public static native void nativeLogToEngine(String text);
  public static native void nativeExecuteBackgroundLoop();
  public static native String nativeStrDesEncrypt(String text, String key);
  public static native int nativeGetUtf8StringLength(String text);
  public static native void nativeSetBatteryStatusAndLevel(int state, float level);
  public static native void nativeDownloadSuccessOne(String file);
  public static native void nativeDownloadFailedOne(String file);
  public static native void nativeDownloadOnProgress(float fraction);
  public static native void nativeAllDownloadQueueFinished();
  public static native void nativeDownloadAImage(String textureKey);
  public static native boolean nativeAppOpenUrlBySourceApp(String url, String sourceApp);
  public static native void nativeAppMemoryWarning();
  public static native void nativeUnzipFinishCallback(boolean success, String message);
  public static native void nativeUnzipProgressCallback(float fraction);
  public static native void nativeTerminateGame(boolean flag);
  public static native void nativeSDKSwitchUser(String text);
  public static native void nativeSDKResultCallback(String text);
  public static native void nativeSetResourcePaths(String workDirectory, String homeDirectory);
  public static native void nativeRemoteNotificationToken(boolean success, String token);
}
