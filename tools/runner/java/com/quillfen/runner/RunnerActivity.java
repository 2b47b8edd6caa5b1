package com.quillfen.runner;

import android.content.pm.PackageManager;

// The app's current activity in the headless runner: what the engine's player class hands out on a
// device, with the package name the runner's app runs under.
public final class RunnerActivity {
    private final String packageName;
    private final PackageManager packageManager = new PackageManager();

    public RunnerActivity(String packageName) {
        this.packageName = packageName;
    }

    public String getPackageName() {
        return packageName;
    }

    public PackageManager getPackageManager() {
        return packageManager;
    }
}
