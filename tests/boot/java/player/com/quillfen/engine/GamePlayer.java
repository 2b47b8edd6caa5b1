package com.quillfen.engine;

// Stands for the engine's player class with its static current activity.
public final class GamePlayer {
    public static PlayerActivity currentActivity = new PlayerActivity("com.quillfen.game");

    private GamePlayer() {}
}
