package com.quillfen.engine;

// A player class that keeps its activity under another name: the bridge finds no current activity.
public final class GamePlayer {
    public static PlayerActivity mainActivity = new PlayerActivity("com.quillfen.game");

    private GamePlayer() {}
}
