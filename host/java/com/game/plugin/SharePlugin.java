// Stand-in of a share plug-in object.
package com.game.plugin;

import static com.game.lib.HostRecord.*;

import java.util.Hashtable;
import java.util.TreeMap;

public final class SharePlugin {
  private final String className;

  SharePlugin(String className) { this.className = className; }

  public void configDeveloperInfo(Hashtable<String, String> info) {
    record("configDeveloperInfo", className, new TreeMap<>(info));
  }
  public void share(Hashtable<String, String> info) {
    record("share", className, new TreeMap<>(info));
  }
  public void setDebugMode(boolean on) { record("setDebugMode", className, on); }
}
