// The seasonal art's decision on a real JVM: the preference first, then the launcher alias's enabled
// setting read through the test's own player class, activity, package manager and component name.
// Every case counts the bridge's references: each one made is released, on every path.
#include <gtest/gtest.h>
#include <jni.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intro/boot_season_art.h"
#include "intro/boot_season_art_testing.h"
#include "platform/engine/preferences.h"
#include "platform/system/app_folders.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"
#include "tests/boot/jvm_support.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot::Testing;
namespace Platform = Quillfen::Boot::Platform;
using Platform::LogCapture;
using Platform::LogEntry;
using Platform::LogLevel;
using Quillfen::Boot::BootSeasonArt;

namespace {

// Asks BootSeasonArt::Christmas() for its answer on a real JVM and checks the result, the warnings
// logged and the bridge references left over. The static fields of SeasonSide work both ways:
// Fresh writes the alias state and the failing step into them, and the Java side leaves its query
// count, call list and last component names there. A test needs SetSeasonActivity first if Android
// is to be reached, then Fresh, then the question, because the decision is kept until
// ForgetDecision. ReleaseRecorder and the faulty VM look closer, at the order of the releases and
// at a fault in each JNI step.
constexpr const char* Side = "com/quillfen/season/SeasonSide";

// Puts a new SeasonActivity of the app's package into the player's current-activity field.
void SetSeasonActivity() {
    JNIEnv* env = TestEnv();
    jclass type = env->FindClass("com/quillfen/engine/SeasonActivity");
    // On failure this leaves the helper before the null class could reach GetMethodID, which does
    // not accept one.
    ASSERT_NE(type, nullptr);
    jstring name = env->NewStringUTF("com.quillfen.game");
    jobject activity = env->NewObject(type, env->GetMethodID(type, "<init>", "(Ljava/lang/String;)V"), name);
    jclass player = env->FindClass("com/quillfen/engine/GamePlayer");
    env->SetStaticObjectField(
        player, env->GetStaticFieldID(player, "currentActivity", "Lcom/quillfen/engine/PlayerActivity;"),
        activity);
    // The static field holds its own reference to the activity, so dropping the locals does not
    // free it. No return to Java is at hand here to clear them.
    for (jobject local : {jobject(player), activity, jobject(name), jobject(type)})
        env->DeleteLocalRef(local);
}

std::string GetStaticString(const char* className, const char* field) {
    JNIEnv* env = TestEnv();
    jclass type = env->FindClass(className);
    auto value = static_cast<jstring>(
        env->GetStaticObjectField(type, env->GetStaticFieldID(type, field, "Ljava/lang/String;")));
    std::string text;
    // A null field reads as an empty string, so a caller cannot tell the two apart.
    if (value) {
        const char* chars = env->GetStringUTFChars(value, nullptr);
        // Copied before the release, since the characters are valid only until
        // ReleaseStringUTFChars.
        text = chars;
        env->ReleaseStringUTFChars(value, chars);
        env->DeleteLocalRef(value);
    }
    env->DeleteLocalRef(type);
    return text;
}

// A fresh start of the app: no decision yet, the preference as given, the Android side answering as
// given.
class SeasonJvmTest : public JvmTest {
protected:
    void SetUp() override {
        JvmTest::SetUp();
        Platform::AppFolders::SetDataFolder(data.Path());
        Fresh(std::nullopt, 0, "");
    }
    void TearDown() override {
        // The decision outlives the fixture, so a later test in the same process would otherwise
        // start with this one's answer.
        BootSeasonArtAccess::ForgetDecision();
        JvmTest::TearDown();
    }
    void Fresh(std::optional<std::int32_t> preference, std::int32_t aliasState, const char* failAt) {
        // Without this Christmas() would return the kept answer and look at none of the settings
        // below.
        BootSeasonArtAccess::ForgetDecision();
        // An absent preference is a deleted key, not a stored number, so that it stays a different
        // case from -1.
        if (preference)
            Platform::Preferences::SetInt(BootSeasonArt::LoadingPref, *preference);
        else
            Platform::Preferences::DeleteKey(BootSeasonArt::LoadingPref);
        SetStaticInt(Side, "aliasState", aliasState);
        SetStaticString(Side, "failAt", failAt);
        // Reset here so that a loop calling Fresh for each case counts that case's queries alone.
        SetStaticInt(Side, "queries", 0);
        SetStaticString(Side, "calls", "");
    }
    TempFolder data;
};

using BootSeasonArtJvm = SeasonJvmTest;

struct DecisionCase {
    std::optional<std::int32_t> preference;
    std::int32_t aliasState;
    bool christmas;
    bool asksAndroid;
};

TEST_F(BootSeasonArtJvm, ThePreferenceDecidesAndElseOnlyAnExplicitlyEnabledAlias) {
    SetSeasonActivity();
    // A preference of 0 or more decides by itself, and only 1 means on: {2, 1} is off although the
    // alias is enabled, and Android is not asked. A negative one counts as absent, so {-1, 1} asks
    // the alias and is on.
    const DecisionCase cases[] = {
        {1, 0, true, false},
        {0, 1, false, false},
        {2, 1, false, false},
        {std::nullopt, 1, true, true},
        {-1, 1, true, true},
        {-5, 1, true, true},
        {std::nullopt, 0, false, true},  // the default state, whatever the manifest declares
        {std::nullopt, 2, false, true},
        {std::nullopt, 3, false, true},
        {std::nullopt, 4, false, true},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE("preference " + (c.preference ? std::to_string(*c.preference) : std::string("absent")) +
                     ", alias " + std::to_string(c.aliasState));
        Fresh(c.preference, c.aliasState, "");
        // Taken after Fresh and right before the question, so that the comparison at the end
        // covers the query alone.
        const auto references = Platform::JavaBridge::LiveReferences();
        LogCapture log;
        EXPECT_EQ(BootSeasonArt::Christmas(), c.christmas);
        EXPECT_EQ(GetStaticInt(Side, "queries"), c.asksAndroid ? 1 : 0);
        // Fresh does not reset lastPackage and lastClass, so they are read only in cases where a
        // query has just written them.
        if (c.asksAndroid) {
            EXPECT_EQ(GetStaticString(Side, "lastPackage"), "com.quillfen.game");
            EXPECT_EQ(GetStaticString(Side, "lastClass"), "com.quillfen.launcher.ChristmasLauncher");
        }
        // A default or disabled alias is a known answer and gives no warning, unlike a failed
        // step.
        EXPECT_TRUE(log.Entries().empty());
        EXPECT_EQ(Platform::JavaBridge::LiveReferences(), references);
    }
}

TEST_F(BootSeasonArtJvm, AFailureAtAnyStepIsLoggedCountsAsOffAndReleasesWhatWasMade) {
    SetSeasonActivity();
    for (const char* step :
         {"getPackageManager", "getPackageName", "ComponentName", "getComponentEnabledSetting"}) {
        SCOPED_TRACE(step);
        // The alias is enabled, so an off answer can come only from the failing step.
        Fresh(std::nullopt, 1, step);
        const auto references = Platform::JavaBridge::LiveReferences();
        LogCapture log;
        EXPECT_FALSE(BootSeasonArt::Christmas());
        // Comparing the whole list also rules out a second warning from the clean-up. For
        // getPackageName the text ends in "unknown: getPackageName failed".
        EXPECT_EQ(log.Entries(),
                  (std::vector<LogEntry>{
                      {LogLevel::Warning,
                       std::string("[Boot] Christmas shortcut state unknown: ") + step + " failed"}}));
        EXPECT_EQ(Platform::JavaBridge::LiveReferences(), references);
    }
}

// Records, while it lives, which of the references the alias query makes the bridge gives back, in
// order. It puts its own DeleteGlobalRef in this thread's JNI function table, which passes every
// call on unchanged.
class ReleaseRecorder {
public:
    // The order of the members matters: table_ is a full copy of *saved_, so saved_ must be
    // declared and set before it. The copy keeps every other JNI function working once the table
    // is swapped in.
    ReleaseRecorder() : env_(TestEnv()), saved_(env_->functions), table_(*saved_) {
        kinds_ = {{"component", env_->FindClass("android/content/ComponentName")},
                  {"package manager", env_->FindClass("android/content/pm/PackageManager")},
                  {"activity", env_->FindClass("com/quillfen/engine/PlayerActivity")}};
        player_ = env_->FindClass("com/quillfen/engine/GamePlayer");
        table_.DeleteGlobalRef = &Record;
        // Set before the table goes in, because Record follows current_ without a check. The
        // pointer is shared, so only one recorder may live at a time.
        current_ = this;
        env_->functions = &table_;
    }
    ~ReleaseRecorder() {
        // The original table goes back first: table_ dies with this object, and the thread must
        // not be left pointing at it.
        env_->functions = saved_;
        current_ = nullptr;
        for (auto& [name, type] : kinds_) env_->DeleteLocalRef(type);
        env_->DeleteLocalRef(player_);
    }
    const std::vector<std::string>& Released() const { return released_; }

private:
    static void JNICALL Record(JNIEnv* env, jobject reference) {
        ReleaseRecorder& self = *current_;
        // The kind is read before the deletion, after which the reference is no longer valid. Null
        // is passed on but not recorded; JNI counts null as an instance of any class, so KindOf
        // would misname it.
        if (reference) self.released_.push_back(self.KindOf(env, reference));
        // Called through the saved table, as env's own entry is Record and would call itself
        // without end.
        self.saved_->DeleteGlobalRef(env, reference);
    }
    std::string KindOf(JNIEnv* env, jobject reference) const {
        // Compared by identity, because the reference is the class object itself, which is an
        // instance of java.lang.Class and not of GamePlayer.
        if (saved_->IsSameObject(env, reference, player_)) return "player class";
        for (const auto& [name, type] : kinds_)
            if (saved_->IsInstanceOf(env, reference, type)) return name;
        return "other";
    }

    // Static because a JNI table entry is a plain function pointer with no room for an object.
    static inline ReleaseRecorder* current_ = nullptr;
    JNIEnv* env_;
    const JNINativeInterface_* saved_;
    JNINativeInterface_ table_;
    std::vector<std::pair<std::string, jclass>> kinds_;
    jclass player_ = nullptr;
    std::vector<std::string> released_;
};

TEST_F(BootSeasonArtJvm, AndroidIsAskedInOrderAndEveryReferenceIsGivenBackInReverse) {
    SetSeasonActivity();
    Fresh(std::nullopt, 1, "");
    std::vector<std::string> released;
    {
        ReleaseRecorder recorder;
        EXPECT_TRUE(BootSeasonArt::Christmas());
        // Copied out before the block ends, which destroys the recorder and restores the table
        // ahead of the JNI reads below.
        released = recorder.Released();
    }
    // The package manager first, then the package name the component is named in.
    EXPECT_EQ(GetStaticString(Side, "calls"),
              "getPackageManager;getPackageName;ComponentName;getComponentEnabledSetting;");
    // The exact reverse of their making: class, activity, package manager, component. An
    // unexpected release would show up as an extra entry.
    EXPECT_EQ(released,
              (std::vector<std::string>{"component", "package manager", "activity", "player class"}));
}

TEST_F(BootSeasonArtJvm, AFaultAtAnyStepOfTheBridgeReleasesIncludedIsLoggedAndCountsAsOff) {
    SetSeasonActivity();
    // How often a whole query asks the VM for this thread's environment: once per step, the four
    // releases last.
    Platform::JavaBridge::Attach(FaultyVm());
    Fresh(std::nullopt, 1, "");
    // With 0 no call fails, so this run only counts the calls. Arming comes after Fresh, right
    // before the question.
    ArmFaultyVm(0);
    ASSERT_TRUE(BootSeasonArt::Christmas());
    const int steps = FaultyVmGetEnvCalls();
    ASSERT_GE(steps, 10) << "six calls and four releases";
    for (int failing = 1; failing <= steps; ++failing) {
        // Failing calls count from 1. With 10 steps, 6 is labelled "step 6" and 7 to 10 become
        // "release 1" to "release 4".
        SCOPED_TRACE(failing > steps - 4 ? "release " + std::to_string(failing - (steps - 4))
                                         : "step " + std::to_string(failing));
        Fresh(std::nullopt, 1, "");
        ArmFaultyVm(failing);
        const auto references = Platform::JavaBridge::LiveReferences();
        LogCapture log;
        // The alias is enabled, so even a fault in a release, after Android has answered, turns
        // the answer to off.
        EXPECT_FALSE(BootSeasonArt::Christmas());
        EXPECT_EQ(log.Entries(),
                  (std::vector<LogEntry>{
                      {LogLevel::Warning, "[Boot] Christmas shortcut state unknown: injected fault"}}));
        EXPECT_EQ(Platform::JavaBridge::LiveReferences(), references);
    }
    // The bridge's VM is shared by the process, so the ordinary one is put back for the tests that
    // follow.
    ArmFaultyVm(0);
    Platform::JavaBridge::Attach(TestVm());
}

TEST_F(BootSeasonArtJvm, TheAnswerIsKeptForTheProcessAndAndroidIsAskedOnce) {
    SetSeasonActivity();
    Fresh(std::nullopt, 1, "getComponentEnabledSetting");
    LogCapture log;
    EXPECT_FALSE(BootSeasonArt::Christmas());
    // Neither the Android side coming good nor the preference changing while the app runs counts.
    SetStaticString(Side, "failAt", "");
    // Set directly and not through Fresh, which would forget the decision this test is about.
    Platform::Preferences::SetInt(BootSeasonArt::LoadingPref, 1);
    EXPECT_FALSE(BootSeasonArt::Christmas());
    // One query in all: the failed attempt was counted, and the second question did not reach
    // Android. The single log entry below shows the same for the warning.
    EXPECT_EQ(GetStaticInt(Side, "queries"), 1);
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(BootSeasonArtJvm, NoCurrentActivityCountsAsOffWithoutAWord) {
    SetStaticNull("com/quillfen/engine/GamePlayer", "currentActivity");
    // The alias is enabled, so off can come only from the missing activity.
    Fresh(std::nullopt, 1, "");
    LogCapture log;
    EXPECT_FALSE(BootSeasonArt::Christmas());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(GetStaticInt(Side, "queries"), 0);
}

// The cases below run in JVMs whose class path lacks a piece of the Java side (see tests.cmake).
void ExpectUnknown(const std::string& reason) {
    LogCapture log;
    EXPECT_FALSE(BootSeasonArt::Christmas());
    EXPECT_EQ(
        log.Entries(),
        (std::vector<LogEntry>{{LogLevel::Warning, "[Boot] Christmas shortcut state unknown: " + reason}}));
}

using BootSeasonArtWithoutPlayerClass = SeasonJvmTest;
TEST_F(BootSeasonArtWithoutPlayerClass, CountsAsOffWithTheMissingClass) {
    // SetSeasonActivity is left out in these two suites, since it needs the very class or field
    // that is missing.
    ExpectUnknown("com/quillfen/engine/GamePlayer");
}

using BootSeasonArtWithoutActivityField = SeasonJvmTest;
TEST_F(BootSeasonArtWithoutActivityField, CountsAsOffWithTheMissingField) {
    ExpectUnknown("currentActivity");
    // The lookup fails before there is an activity to ask, so Android is not reached.
    EXPECT_EQ(GetStaticInt(Side, "queries"), 0);
}

}  // namespace
