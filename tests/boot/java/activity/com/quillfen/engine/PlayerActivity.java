package com.quillfen.engine;

// Stands for the app's activity: the object the engine's player class holds as its current activity.
public class PlayerActivity {
    private final String packageName;

    public PlayerActivity(String packageName) {
        this.packageName = packageName;
    }

    public String getPackageName() {
        return packageName;
    }
}
