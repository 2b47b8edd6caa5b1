// The app restart where no Java VM has been handed over, as in the headless runner on a desktop.
#include "boot/app_restart.h"

#include <gtest/gtest.h>

#include "platform/system/log.h"

using Quillfen::Boot::AppRestart;
using Quillfen::Boot::Platform::LogCapture;
using Quillfen::Boot::Platform::LogEntry;
using Quillfen::Boot::Platform::LogLevel;

TEST(AppRestart, WithoutAJavaVmGivesFalseWithAWarningEachTime) {
    LogCapture log;
    EXPECT_FALSE(AppRestart::Request());
    EXPECT_FALSE(AppRestart::Request());
    const LogEntry warning{
        LogLevel::Warning,
        "[Patch] Restart failed: InvalidOperationFailure No Java VM has been handed to the bridge."};
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{warning, warning}));
}
