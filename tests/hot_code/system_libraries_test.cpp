// The system libraries a module may need, judged by name before anything is loaded: the NDK's stable
// system libraries on Android, the C and C++ runtimes on Linux. Both lists are judged here, whatever
// machine runs the test.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/failure.h"
#include "platform/system/hot_code_testing.h"

using namespace Quillfen::Boot::Platform;
using HotCodeDetail::IsSystemLibraryOf;
using HotCodeDetail::LibrarySystem;

namespace {

TEST(HotCodeSystemLibraries, EachSystemAllowsItsOwnLibrariesOnly) {
    struct Case {
        const char* name;
        bool onLinux;
        bool onAndroid;
    };
    const Case cases[] = {
        // What a module built with the NDK needs when it logs, beside the C runtime and the NDK's
        // C++ runtime the app ships.
        {"liblog.so", false, true},
        {"libc.so", false, true},
        {"libm.so", false, true},
        {"libdl.so", false, true},
        {"libc++_shared.so", false, true},
        // Others of the NDK's stable libraries.
        {"libz.so", false, true},
        {"libandroid.so", false, true},
        {"libEGL.so", false, true},
        {"libGLESv3.so", false, true},
        {"libvulkan.so", false, true},
        {"libOpenSLES.so", false, true},
        {"libaaudio.so", false, true},
        {"libjnigraphics.so", false, true},
        // The platform's private libraries, which an app may not count on.
        {"libart.so", false, false},
        {"libandroid_runtime.so", false, false},
        {"libcutils.so", false, false},
        {"libutils.so", false, false},
        {"libbinder.so", false, false},
        {"libssl.so", false, false},
        {"libcrypto.so", false, false},
        {"libicuuc.so", false, false},
        {"libsqlite.so", false, false},
        // The C and C++ runtimes of Linux.
        {"libc.so.6", true, false},
        {"libm.so.6", true, false},
        {"libstdc++.so.6", true, false},
        {"libgcc_s.so.1", true, false},
        {"libpthread.so.0", true, false},
        // Near misses are other names.
        {"liblog.so.1", false, false},
        {"LIBLOG.SO", false, false},
        {"liblog", false, false},
        {"log", false, false},
        {"", false, false},
        {"/system/lib64/liblog.so", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSystemLibraryOf(LibrarySystem::Linux, c.name), c.onLinux);
        EXPECT_EQ(IsSystemLibraryOf(LibrarySystem::Android, c.name), c.onAndroid);
    }
}

// The check before a load judges by this machine's own list.
TEST(HotCodeSystemLibraries, TheCheckBeforeALoadUsesThisSystemsList) {
#if defined(__ANDROID__)
    const std::string own = "liblog.so", other = "libc.so.6";
#else
    const std::string own = "libc.so.6", other = "liblog.so";
#endif
    EXPECT_NO_THROW(HotCodeDetail::CheckNeeded({std::nullopt, {own}}));
    try {
        HotCodeDetail::CheckNeeded({std::nullopt, {own, other}});
        ADD_FAILURE() << "a library of the other system was allowed";
    } catch (const BadModuleFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "needs " + other + ", which is neither a loaded module nor a system library");
    }
}

}  // namespace
