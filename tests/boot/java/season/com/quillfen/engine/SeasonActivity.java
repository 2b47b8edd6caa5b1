package com.quillfen.engine;

import android.content.pm.PackageManager;
import com.quillfen.season.SeasonSide;

// The app's activity as the seasonal art reaches it: its package manager and its package name.
public class SeasonActivity extends PlayerActivity {
    public SeasonActivity(String packageName) {
        super(packageName);
    }

    public PackageManager getPackageManager() {
        SeasonSide.enter("getPackageManager");
        return new PackageManager();
    }

    @Override
    public String getPackageName() {
        SeasonSide.enter("getPackageName");
        return super.getPackageName();
    }
}
