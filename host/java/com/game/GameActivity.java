// Stand-in of the game activity class: publisher SDK, local notifications,
// resource copies and background downloads.
package com.game;

import static com.game.lib.HostRecord.*;

public final class GameActivity {
  private GameActivity() {}

  public static int isInvalidSDK() { return integer("isInvalidSDK"); }
  public static void exitSDK() { record("exitSDK"); }
  public static void logoutSDK() { record("logoutSDK"); }
  public static String loginResultSDK() { return text("loginResultSDK"); }
  public static boolean initSDK(String info) { return bool("initSDK", info); }
  public static String postInfoSDK(String info) { return text("postInfoSDK", info); }
  public static void createRole(String info) { record("createRole", info); }
  public static void levelUpTo(String info) { record("levelUpTo", info); }
  public static void addLocalNotification(int first, int repeat, String text, String title,
      boolean flag, String sound, int key) {
    record("addLocalNotification", first, repeat, text, title, flag, sound, key);
  }
  public static void removeLocalNotification(int key) { record("removeLocalNotification", key); }
  public static void removeAllLocalNotifications() { record("removeAllLocalNotifications"); }
  public static boolean startMiniDownload(int n, String a, String b, String c, int m) {
    return bool("startMiniDownload", n, a, b, c, m);
  }
  public static boolean stopMiniDownload() { return bool("stopMiniDownload"); }
  public static void addAImageDownload(long hash, String path, boolean hero) {
    record("addAImageDownload", hash, path, hero);
  }
  public static String getProjectString(int index) { return text("getProjectString", index); }
  public static boolean checkSDKInited() { return bool("checkSDKInited"); }
  public static boolean checkNeedCopyAssets() { return bool("checkNeedCopyAssets"); }
  public static long copyAssetsToDir(String dir) { return longInteger("copyAssetsToDir", dir); }

  // A publisher function a script names (SDKCallCommonFunc).
  public static String shareToFriends(String info) { return text("shareToFriends", info); }
}
