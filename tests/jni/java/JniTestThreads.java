// Natives called from a Java thread of the host's own (a download worker,
// the recorder), as a phone's host does.
import com.game.lib.GameHelper;
import com.game.voice.SpeechRecorder;

public final class JniTestThreads {
  private JniTestThreads() {}

  public static void alertFromThread(int button) throws InterruptedException {
    Thread t = new Thread(() -> GameHelper.nativeAlertViewOnClick(button), "host worker");
    t.start();
    t.join();
  }

  public static void downloadsFromThreads(int threads, int each) throws InterruptedException {
    Thread[] all = new Thread[threads];
    for (int i = 0; i < threads; ++i) {
      final int n = i;
      all[i] = new Thread(() -> {
        for (int k = 0; k < each; ++k) GameHelper.nativeDownloadSuccessOne("f" + n + "-\uD83D\uDE00");
      }, "download " + i);
      all[i].start();
    }
    for (Thread t : all) t.join();
  }

  // The native methods a host class declares.
  public static String[] natives(String className) throws ClassNotFoundException {
    java.util.List<String> names = new java.util.ArrayList<>();
    for (java.lang.reflect.Method m : Class.forName(className).getDeclaredMethods())
      if (java.lang.reflect.Modifier.isNative(m.getModifiers())) names.add(m.getName());
    return names.toArray(new String[0]);
  }

  public static void recordDataFromThread(byte[] pcm) throws InterruptedException {
    Thread t = new Thread(() -> SpeechRecorder.nativeOnRecordData(pcm, pcm.length, null), "recorder");
    t.start();
    t.join();
  }
}
