package com.quillfen.probe;

// A class that cannot be made: construction fails on the Java side.
public abstract class AbstractProbe {
    public AbstractProbe() {}
}
