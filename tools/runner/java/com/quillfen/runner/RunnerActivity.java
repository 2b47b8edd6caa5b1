package com.quillfen.runner;

// The app's current activity in the headless runner: what the engine's player class hands out on a
// device, with the package name the runner's app runs under.
public final class RunnerActivity {
    private final String packageName;

    public RunnerActivity(String packageName) {
        this.packageName = packageName;
    }

    public String getPackageName() {
        return packageName;
    }
}
