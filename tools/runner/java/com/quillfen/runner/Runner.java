package com.quillfen.runner;

// The way back from the Java side into the runner that embeds this JVM; the runner registers the
// native method before any Java code runs.
public final class Runner {
    private Runner() {}

    // Asks the runner to end its frame loop and start the app afresh on the same folders; false when
    // the runner refuses (its limit of restarts for one run is reached).
    public static native boolean requestRestart();
}
