// The app restart against a real JVM with the test's own restart and player classes.
#include <gtest/gtest.h>

#include <thread>

#include "boot/app_restart.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"
#include "tests/boot/jvm_support.h"

using namespace Quillfen::Boot::Testing;
namespace Platform = Quillfen::Boot::Platform;
using Platform::LogCapture;
using Platform::LogEntry;
using Platform::LogLevel;

namespace {

constexpr const char* Restarter = "com/quillfen/boot/AppRestarter";
constexpr const char* Player = "com/quillfen/engine/GamePlayer";

class AppRestartJvm : public JvmTest {
protected:
    void SetUp() override {
        JvmTest::SetUp();
        SetStaticString(Restarter, "mode", "accept");
        SetStaticInt(Restarter, "calls", 0);
        SetStaticNull(Restarter, "lastActivity");
        SetPlayerActivity("com.quillfen.game");
    }
};

struct AnswerCase {
    const char* mode;
    bool answer;
    std::vector<LogEntry> log;
};

TEST_F(AppRestartJvm, AnswersAsTheJavaSideAndWarnsOnlyOnAFailure) {
    const AnswerCase cases[] = {
        {"accept", true, {}},
        {"refuse", false, {}},
        {"throw",
         false,
         {{LogLevel::Warning, "[Patch] Restart failed: IllegalStateException Restart is not possible now."}}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.mode);
        SetStaticString(Restarter, "mode", c.mode);
        SetStaticInt(Restarter, "calls", 0);
        const auto references = Platform::JavaBridge::LiveReferences();
        LogCapture log;
        EXPECT_EQ(Quillfen::Boot::AppRestart::Request(), c.answer);
        EXPECT_EQ(log.Entries(), c.log);
        EXPECT_EQ(GetStaticInt(Restarter, "calls"), 1);
        EXPECT_TRUE(SameStaticObject(Restarter, "lastActivity", Player, "currentActivity"))
            << "restart must get the player's current activity";
        EXPECT_EQ(Platform::JavaBridge::LiveReferences(), references);
    }
}

TEST_F(AppRestartJvm, PassesAMissingActivityOnAsRead) {
    SetStaticNull(Player, "currentActivity");
    LogCapture log;
    EXPECT_TRUE(Quillfen::Boot::AppRestart::Request());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(GetStaticInt(Restarter, "calls"), 1);
    EXPECT_TRUE(SameStaticObject(Restarter, "lastActivity", Player, "currentActivity"));  // both null
}

TEST_F(AppRestartJvm, EachCallObtainsTheActivityAfresh) {
    LogCapture log;
    EXPECT_TRUE(Quillfen::Boot::AppRestart::Request());
    SetPlayerActivity("com.quillfen.game.second");
    SetStaticString(Restarter, "mode", "refuse");
    EXPECT_FALSE(Quillfen::Boot::AppRestart::Request());
    EXPECT_EQ(GetStaticInt(Restarter, "calls"), 2);
    EXPECT_TRUE(SameStaticObject(Restarter, "lastActivity", Player, "currentActivity"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(AppRestartJvm, WithoutAVmGivesFalseWithAWarning) {
    Platform::JavaBridge::Attach(nullptr);
    LogCapture log;
    EXPECT_FALSE(Quillfen::Boot::AppRestart::Request());
    EXPECT_EQ(log.Entries(),
              (std::vector<LogEntry>{{LogLevel::Warning,
                                      "[Patch] Restart failed: InvalidOperationFailure No Java VM has been "
                                      "handed to the bridge."}}));
    EXPECT_EQ(GetStaticInt(Restarter, "calls"), 0);
}

TEST_F(AppRestartJvm, AFaultAtAnyStepGivesFalseWithAWarningAndLeavesNoReferenceBehind) {
    // How often a whole restart asks the VM for this thread's environment: once per step.
    Platform::JavaBridge::Attach(FaultyVm());
    ArmFaultyVm(0);
    ASSERT_TRUE(Quillfen::Boot::AppRestart::Request());
    const int steps = FaultyVmGetEnvCalls();
    ASSERT_GE(steps, 7) << "four calls and three releases";
    for (int failing = 1; failing <= steps; ++failing) {
        SCOPED_TRACE(failing);
        ArmFaultyVm(failing);
        const auto references = Platform::JavaBridge::LiveReferences();
        LogCapture log;
        EXPECT_FALSE(Quillfen::Boot::AppRestart::Request());
        EXPECT_EQ(log.Entries(),
                  (std::vector<LogEntry>{
                      {LogLevel::Warning, "[Patch] Restart failed: runtime_error injected fault"}}));
        EXPECT_EQ(Platform::JavaBridge::LiveReferences(), references);
    }
    ArmFaultyVm(0);
}

// The cases below run in JVMs whose class path lacks one of the Java pieces (see tests.cmake). Each
// fails at a different step, so the references obtained before it must be released on the way out.
void ExpectRestartFailure(const std::string& reason) {
    LogCapture log;
    EXPECT_FALSE(Quillfen::Boot::AppRestart::Request());
    EXPECT_EQ(log.Entries(),
              (std::vector<LogEntry>{{LogLevel::Warning, "[Patch] Restart failed: " + reason}}));
}

using AppRestartWithoutRestarterClass = JvmTest;
TEST_F(AppRestartWithoutRestarterClass, GivesFalseWithTheMissingClass) {
    ExpectRestartFailure("NoClassDefFoundError com/quillfen/boot/AppRestarter");
}

using AppRestartWithoutPlayerClass = JvmTest;
TEST_F(AppRestartWithoutPlayerClass, GivesFalseWithTheMissingClass) {
    ExpectRestartFailure("NoClassDefFoundError com/quillfen/engine/GamePlayer");
    EXPECT_EQ(GetStaticInt(Restarter, "calls"), 0);
}

using AppRestartWithoutActivityField = JvmTest;
TEST_F(AppRestartWithoutActivityField, GivesFalseWithTheMissingField) {
    ExpectRestartFailure("NoSuchFieldException currentActivity");
    EXPECT_EQ(GetStaticInt(Restarter, "calls"), 0);
}

// This one runs in a JVM whose class path lacks the app's classes (the player and the restarter): only
// a class loader of the test's own reaches them, as only the app's loader reaches an Android app's
// classes. The restart is asked for from a thread that the bridge attaches itself.
using AppRestartThroughTheAppClassLoader = JvmTest;
TEST_F(AppRestartThroughTheAppClassLoader, FindsTheAppsClassesFromAThreadTheBridgeAttached) {
    bool answer = true;
    {
        LogCapture log;
        std::thread([&answer] { answer = Quillfen::Boot::AppRestart::Request(); }).join();
        EXPECT_FALSE(answer) << "without the app's loader the app's classes are out of sight";
        EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{{LogLevel::Warning,
                                                         "[Patch] Restart failed: NoClassDefFoundError "
                                                         "com/quillfen/engine/GamePlayer"}}));
    }
    jobject loader = MakeAppClassLoader();
    Platform::JavaBridge::Attach(TestVm(), loader);
    TestEnv()->DeleteLocalRef(loader);  // the bridge keeps a reference of its own
    LogCapture log;
    std::thread([&answer] { answer = Quillfen::Boot::AppRestart::Request(); }).join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
