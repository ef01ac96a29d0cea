// Stand-in of the plug-in framework's host wrapper: makes plug-in objects.
package com.game.plugin;

import static com.game.lib.HostRecord.*;

public final class PluginWrapper {
  private PluginWrapper() {}

  public static Object initPlugin(String className) {
    record("initPlugin", className);
    return className.startsWith("com/game/plugin/Share") ? new SharePlugin(className) : null;
  }
}
