package android.content;

import com.quillfen.season.SeasonSide;

// Stands for Android's name of one component of an app: a package and a class name in it.
public final class ComponentName {
    private final String packageName;
    private final String className;

    public ComponentName(String packageName, String className) {
        SeasonSide.enter("ComponentName");
        this.packageName = packageName;
        this.className = className;
    }

    public String getPackageName() {
        return packageName;
    }

    public String getClassName() {
        return className;
    }
}
