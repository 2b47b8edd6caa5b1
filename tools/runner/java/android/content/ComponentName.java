package android.content;

// Android's name of one component of an app (a package and a class name in it), as far as the
// boot layer uses it on the runner's JVM.
public final class ComponentName {
    private final String packageName;
    private final String className;

    public ComponentName(String packageName, String className) {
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
