package com.quillfen.boot;

import com.quillfen.engine.PlayerActivity;

// The app's restart class as the tests need it: it answers as `mode` says and records each call. Its
// restart method is not public, as an app's own may well not be.
public final class AppRestarter {
    public static String mode = "accept";  // "accept", "refuse" or "throw"
    public static int calls;
    public static PlayerActivity lastActivity;

    private AppRestarter() {}

    static boolean restart(PlayerActivity activity) {
        calls++;
        lastActivity = activity;
        if (mode.equals("throw")) throw new IllegalStateException("Restart is not possible now.");
        return mode.equals("accept");
    }
}
