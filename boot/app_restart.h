// Restarting the app through its Android side, so that a staged patch boots or a failed boot is tried
// again. The restart itself is done by the app's own Java class; the boot layer only reaches it.
#pragma once

#include <string_view>

namespace Quillfen::Boot {

class AppRestart {
public:
    AppRestart() = delete;

    // Asks the app's Java restart class to restart the app with its current activity. True when the
    // Java side accepted; false when it refused (logged nowhere) or when any step failed, whatever
    // raised the failure (logged as the warning "[Patch] Restart failed: <kind> <message>", the kind
    // of a C++ exception being its type's short name). Nothing is kept between calls, and no Java
    // reference is left behind on any way out.
    static bool Request();

private:
    static constexpr std::string_view JavaClass = "com.quillfen.boot.AppRestarter";
};

}  // namespace Quillfen::Boot
