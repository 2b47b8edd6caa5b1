package android.content.pm;

import android.content.ComponentName;

// Android's package manager as far as the boot layer asks it: the enabled setting of a component.
// The runner's app has never switched a component on or off, so every component is in the state its
// manifest declares (the default state, 0): the Christmas launcher alias counts as off, and only the
// preference "season.christmas.loading" turns the seasonal art on.
public class PackageManager {
    public static final int COMPONENT_ENABLED_STATE_DEFAULT = 0;

    public int getComponentEnabledSetting(ComponentName component) {
        return COMPONENT_ENABLED_STATE_DEFAULT;
    }
}
