package android.content.pm;

import android.content.ComponentName;
import com.quillfen.season.SeasonSide;

// Stands for Android's package manager: the enabled setting of a component, as the test sets it.
public class PackageManager {
    public int getComponentEnabledSetting(ComponentName component) {
        SeasonSide.queries++;
        SeasonSide.lastPackage = component.getPackageName();
        SeasonSide.lastClass = component.getClassName();
        SeasonSide.enter("getComponentEnabledSetting");
        return SeasonSide.aliasState;
    }
}
