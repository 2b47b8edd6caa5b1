package com.quillfen.season;

// What the Android side of the seasonal art answers in a test, and what it was asked.
public final class SeasonSide {
    // The enabled setting the package manager gives for the launcher alias.
    public static int aliasState;
    // The step that raises: "getPackageManager", "getPackageName", "ComponentName",
    // "getComponentEnabledSetting"; empty for none.
    public static String failAt = "";
    public static int queries;
    public static String lastPackage;
    public static String lastClass;
    // Every step the boot layer took, in order, each followed by ";".
    public static String calls = "";

    private SeasonSide() {}

    // Records the step, then raises if the test asked it to.
    public static void enter(String step) {
        calls += step + ";";
        if (failAt.equals(step)) throw new IllegalStateException(step + " failed");
    }
}
