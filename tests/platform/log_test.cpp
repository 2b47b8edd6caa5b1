/*
 * Checks that lines logged with no capture in place reach standard error as level name, colon and
 * text, in call order, and that each level maps to its Android priority.
 */
#include "platform/system/log.h"

#include <gtest/gtest.h>

using namespace Quillfen::Boot::Platform;

namespace {

TEST(Log, WithoutACaptureLinesGoToTheDevicesLogWhichIsStandardErrorHere) {
    testing::internal::CaptureStderr();
    Log::Warning("[Patch] Restart failed: x");
    // Text outside ASCII must come through unchanged.
    Log::Info("Olá");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: [Patch] Restart failed: x\ninfo: Olá\n");
}

TEST(Log, OnAndroidEachLevelHasItsPriorityAndAnExceptionIsAnError) {
    EXPECT_EQ(AndroidLogPriority(LogLevel::Info), 4);
    EXPECT_EQ(AndroidLogPriority(LogLevel::Warning), 5);
    EXPECT_EQ(AndroidLogPriority(LogLevel::Error), 6);
    EXPECT_EQ(AndroidLogPriority(LogLevel::Exception), 6);
}

}  // namespace
