package com.quillfen.boot;

import com.quillfen.runner.Runner;
import com.quillfen.runner.RunnerActivity;

// The app's restart class, as the headless runner provides it. On a device it schedules the app's
// launch and ends the process; here the runner does both, once the frame that asked has ended.
public final class AppRestarter {
    private AppRestarter() {}

    public static boolean restart(RunnerActivity activity) {
        // As on a device: without an activity there is nothing to restart from.
        if (activity == null) return false;
        return Runner.requestRestart();
    }
}
