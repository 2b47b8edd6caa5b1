// The Java bridge against a real JVM, with the test's own probe classes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/failure.h"
#include "platform/system/java_bridge.h"
#include "tests/boot/jvm_support.h"

using namespace Quillfen::Boot::Platform;
using Quillfen::Boot::Testing::JvmTest;
using Quillfen::Boot::Testing::TestVm;

namespace {

// Dotted, as Java source writes it. The bridge takes this form, although the JVM's own message for
// a missing class has slashes, as the expected texts below show.
constexpr const char* ProbeClass = "com.quillfen.probe.Probe";

// Each test holds one class reference in probe_, so a test that counts references takes its own
// starting value after SetUp instead of assuming zero.
class JavaBridgeTest : public JvmTest {
protected:
    // The base class goes first: it attaches the VM that FindClass needs, and it notes the
    // reference count before probe_ adds one.
    void SetUp() override {
        JvmTest::SetUp();
        probe_ = JavaBridge::FindClass(ProbeClass);
    }
    // The reverse order of SetUp. The base class compares the live references with its starting
    // count, so probe_ must be given back before that.
    void TearDown() override {
        JavaBridge::Release(probe_);
        JvmTest::TearDown();
    }
    JavaClass probe_;
};

// Runs `call` and gives the Java failure it raised.
template <class Call>
JavaFailure JavaFailureOf(Call call) {
    // Catches JavaFailure alone; another kind of exception passes through and fails the test by
    // itself.
    try {
        call();
    } catch (const JavaFailure& failure) {
        return failure;
    }
    // Without an exception the test is marked as failed, and an empty failure is returned so that
    // the caller's comparisons can still run.
    ADD_FAILURE() << "no Java failure";
    return JavaFailure("", "");
}

TEST_F(JavaBridgeTest, TextsCrossIntactInBothDirections) {
    struct TextCase {
        std::string text;
        std::int32_t units;  // UTF-16 code units on the Java side
    };
    // The unit counts are not byte counts. "Instalação incompleta." is 24 bytes in UTF-8 but 22
    // units, and the clef text is 9 bytes but 7 units: two for the sign, one for the space, four
    // for the letters. The last text is built with its length because a plain C string would end
    // at the NUL.
    const TextCase cases[] = {
        {"", 0},
        {"Preparando o jogo...", 20},
        {"Instalação incompleta.", 22},
        {"\xF0\x9D\x84\x9E clef", 7},  // outside the basic plane: a surrogate pair in Java
        {std::string("a\0b", 3), 3},   // NUL is a character, not an end
    };
    JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JavaBridge::CallStaticString(probe_, "echo", {c.text}), c.text);
        EXPECT_EQ(JavaBridge::CallInt(sample, "units", {c.text}), c.units);
    }
    JavaBridge::Release(sample);
}

TEST_F(JavaBridgeTest, RefusesTextThatIsNotUtf8) {
    // The byte C3 opens a two-byte sequence, and "(" cannot continue it. The refusal is an
    // InvalidArgumentFailure, not a JavaFailure.
    EXPECT_THROW(JavaBridge::CallStaticString(probe_, "echo", {std::string("\xC3(")}),
                 InvalidArgumentFailure);
}

TEST_F(JavaBridgeTest, CallsGiveEveryKindOfResult) {
    // Already includes the reference held by probe_.
    const auto before = JavaBridge::LiveReferences();
    EXPECT_EQ(JavaBridge::CallStaticInt(probe_, "twice", {21}), 42);
    EXPECT_FALSE(JavaBridge::CallStaticBoolean(probe_, "not", {true}));
    EXPECT_TRUE(JavaBridge::CallStaticBoolean(probe_, "not", {false}));

    JavaObject made = JavaBridge::CallStaticObject(probe_, "make", {"left", "right"});
    JavaObject constructed = JavaBridge::NewObject(ProbeClass, {"left", "right"});
    // The argument types pick the constructor: two texts give "left/right", one int gives "n/7".
    JavaObject counted = JavaBridge::NewObject(ProbeClass, {7});
    JavaObject swapped = JavaBridge::CallObject(made, "swapped");
    EXPECT_EQ(JavaBridge::CallString(made, "joined"), "left/right");
    EXPECT_EQ(JavaBridge::CallString(counted, "joined"), "n/7");
    EXPECT_EQ(JavaBridge::CallString(swapped, "joined"), "right/left");
    // These are two separate Java objects made from the same texts, so sameAs goes by their
    // content and not by identity.
    EXPECT_TRUE(JavaBridge::CallBoolean(made, "sameAs", {constructed}));
    EXPECT_FALSE(JavaBridge::CallBoolean(made, "sameAs", {swapped}));
    EXPECT_FALSE(JavaBridge::CallBoolean(made, "sameAs", {JavaObject()}));  // null is a valid argument
    // Four handed out: each is one live reference until it is given back.
    EXPECT_EQ(JavaBridge::LiveReferences(), before + 4);
    JavaBridge::Release(swapped);
    JavaBridge::Release(counted);
    JavaBridge::Release(constructed);
    JavaBridge::Release(made);
    EXPECT_TRUE(made.IsNull());
    JavaBridge::Release(made);  // an empty handle needs nothing
}

TEST_F(JavaBridgeTest, AReferenceGoesBackWhenItsHandleEndsOrIsAssignedOver) {
    // The count runs like this: the first object makes it one more, assigning the second over it
    // leaves it at one more, the move adds nothing, and the class handle makes it two more.
    // Leaving the block brings it back without a single call to Release.
    const auto before = JavaBridge::LiveReferences();
    {
        JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
        sample = JavaBridge::NewObject(ProbeClass, {"a", "b"});
        EXPECT_EQ(JavaBridge::LiveReferences(), before + 1) << "the first object went back";
        JavaObject moved = std::move(sample);
        EXPECT_EQ(JavaBridge::CallString(moved, "joined"), "a/b");
        JavaClass type = JavaBridge::FindClass(ProbeClass);
        EXPECT_EQ(JavaBridge::LiveReferences(), before + 2);
    }
    EXPECT_EQ(JavaBridge::LiveReferences(), before);
}

// A null object becomes an empty handle and a null String becomes nullopt. The latter stays
// distinct from an empty text, which the echo test gets back as "".
TEST_F(JavaBridgeTest, NullResultsAreNone) {
    JavaObject none = JavaBridge::CallStaticObject(probe_, "none");
    EXPECT_TRUE(none.IsNull());
    JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
    EXPECT_EQ(JavaBridge::CallString(sample, "nothing"), std::nullopt);
    JavaBridge::Release(sample);
}

// Kind is the exception's class name without its package, and Message is its text, with non-ASCII
// letters intact. An exception that brings no text gives an empty message.
TEST_F(JavaBridgeTest, JavaExceptionsBecomeFailuresWithKindAndMessage) {
    JavaFailure thrown = JavaFailureOf([&] { JavaBridge::CallStaticInt(probe_, "fail", {"Não dá."}); });
    EXPECT_EQ(thrown.Kind(), "IllegalArgumentException");
    EXPECT_EQ(thrown.Message(), "Não dá.");

    JavaFailure own = JavaFailureOf([&] { JavaBridge::CallStaticBoolean(probe_, "failOwn", {"inner"}); });
    EXPECT_EQ(own.Kind(), "ProbeException");  // a nested class by its own short name
    EXPECT_EQ(own.Message(), "inner");

    JavaFailure silent = JavaFailureOf([&] { JavaBridge::CallStaticString(probe_, "failSilently"); });
    EXPECT_EQ(silent.Kind(), "UnsupportedOperationException");
    EXPECT_EQ(silent.Message(), "");

    // The class exists but is abstract, so the failure comes from constructing it and not from
    // looking it up.
    JavaFailure abstract = JavaFailureOf([&] { JavaBridge::NewObject("com.quillfen.probe.AbstractProbe"); });
    EXPECT_EQ(abstract.Kind(), "InstantiationException");

    // The exception was cleared: the bridge goes on working.
    EXPECT_EQ(JavaBridge::CallStaticInt(probe_, "twice", {2}), 4);
}

TEST_F(JavaBridgeTest, MissingMembersAreJavaFailures) {
    // The calls are stored and run later in the loop, so one table can hold operations with
    // different result types. The lambdas that use sample and activity refer to them, so both must
    // stay held until the loop is over.
    struct MissingCase {
        const char* what;
        std::function<void()> call;
        const char* kind;
        const char* message;
    };
    JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
    JavaObject activity = JavaBridge::NewObject("com.quillfen.engine.PlayerActivity", {"com.quillfen.game"});
    // A method is found only if name, argument types, result type and static or instance kind all
    // fit. Probe has echo for a text, but asking it for an int finds nothing, and a boolean is not
    // turned into the int that twice takes. The message spells out the signature that was looked
    // for.
    const MissingCase cases[] = {
        {"class", [] { JavaBridge::FindClass("com.quillfen.probe.Absent"); }, "NoClassDefFoundError",
         "com/quillfen/probe/Absent"},
        {"class to construct", [] { JavaBridge::NewObject("com.quillfen.probe.Absent", {"a"}); },
         "NoClassDefFoundError", "com/quillfen/probe/Absent"},
        {"field", [&] { JavaBridge::GetStaticObjectField(probe_, "absent"); }, "NoSuchFieldException",
         "absent"},
        {"method", [&] { JavaBridge::CallStaticInt(probe_, "absent"); }, "NoSuchMethodException",
         "com.quillfen.probe.Probe.absent() giving int"},
        {"result of another type", [&] { JavaBridge::CallStaticInt(probe_, "echo", {"a"}); },
         "NoSuchMethodException", "com.quillfen.probe.Probe.echo(java.lang.String) giving int"},
        {"arguments of another type", [&] { JavaBridge::CallStaticInt(probe_, "twice", {true}); },
         "NoSuchMethodException", "com.quillfen.probe.Probe.twice(boolean) giving int"},
        {"instance method called as static", [&] { JavaBridge::CallStaticString(probe_, "joined"); },
         "NoSuchMethodException", "com.quillfen.probe.Probe.joined() giving java.lang.String"},
        {"static method called on an object", [&] { JavaBridge::CallInt(sample, "twice", {1}); },
         "NoSuchMethodException", "com.quillfen.probe.Probe.twice(int) giving int"},
        {"object argument of another class", [&] { JavaBridge::CallBoolean(sample, "sameAs", {activity}); },
         "NoSuchMethodException",
         "com.quillfen.probe.Probe.sameAs(com.quillfen.engine.PlayerActivity) giving boolean"},
        {"constructor", [] { JavaBridge::NewObject(ProbeClass, {"only one"}); }, "NoSuchMethodException",
         "com.quillfen.probe.Probe(java.lang.String)"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The call happens here, so a failure is reported under the name traced above.
        JavaFailure failure = JavaFailureOf(c.call);
        EXPECT_EQ(failure.Kind(), c.kind);
        EXPECT_EQ(failure.Message(), c.message);
    }
    JavaBridge::Release(activity);
    JavaBridge::Release(sample);
}

// Two different refusals exist: several fitting overloads give an InvalidArgumentFailure, while no
// fitting one gives a JavaFailure of kind NoSuchMethodException, as in the table above.
TEST_F(JavaBridgeTest, ChoosesTheOverloadThatFitsAndRefusesAChoiceJavaCouldNotMake) {
    JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
    EXPECT_EQ(JavaBridge::CallStaticString(probe_, "describe", {sample}), "object");
    // A String fits both describe(Object) and describe(CharSequence).
    EXPECT_THROW(JavaBridge::CallStaticString(probe_, "describe", {"text"}), InvalidArgumentFailure);
    JavaBridge::Release(sample);
}

TEST_F(JavaBridgeTest, ReadsAStaticReferenceFieldOnly) {
    JavaClass player = JavaBridge::FindClass(JavaBridge::PlayerClass());
    JavaObject activity = JavaBridge::GetStaticObjectField(player, JavaBridge::PlayerActivityField());
    EXPECT_EQ(JavaBridge::CallString(activity, "getPackageName"), "com.quillfen.game");
    JavaBridge::Release(activity);
    JavaBridge::Release(player);

    JavaClass restarter = JavaBridge::FindClass("com.quillfen.boot.AppRestarter");
    // The field is there but holds no reference. The kind is the same as for an absent field, and
    // only the message tells the two apart.
    JavaFailure primitive = JavaFailureOf([&] { JavaBridge::GetStaticObjectField(restarter, "calls"); });
    EXPECT_EQ(primitive.Kind(), "NoSuchFieldException");
    EXPECT_EQ(primitive.Message(), "calls is not a static reference field of com.quillfen.boot.AppRestarter");
    JavaBridge::Release(restarter);
}

// Null is accepted as an argument, as sameAs shows above, but not as the object or class that a
// call or field read is made on.
TEST_F(JavaBridgeTest, RefusesNullTargets) {
    JavaObject none;
    JavaClass noClass;
    EXPECT_THROW(JavaBridge::CallInt(none, "units", {"a"}), InvalidArgumentFailure);
    EXPECT_THROW(JavaBridge::CallStaticInt(noClass, "twice", {1}), InvalidArgumentFailure);
    EXPECT_THROW(JavaBridge::GetStaticObjectField(noClass, "currentActivity"), InvalidArgumentFailure);
}

TEST_F(JavaBridgeTest, WithoutAVmEveryOperationFails) {
    // Made while the VM is still attached, so that there is a real reference to hold on to when it
    // is taken away.
    JavaObject sample = JavaBridge::NewObject(ProbeClass, {"x", "y"});
    JavaBridge::Attach(nullptr);
    EXPECT_THROW(JavaBridge::FindClass(ProbeClass), InvalidOperationFailure);
    EXPECT_THROW(JavaBridge::NewObject(ProbeClass, {"x", "y"}), InvalidOperationFailure);
    EXPECT_THROW(JavaBridge::CallString(sample, "joined"), InvalidOperationFailure);
    EXPECT_THROW(JavaBridge::Release(sample), InvalidOperationFailure);
    EXPECT_FALSE(sample.IsNull());  // still held: it can be given back once the VM is there again
    // An empty handle has nothing to give back, so releasing it works even without a VM.
    JavaObject empty;
    JavaBridge::Release(empty);
    // The VM has to return before sample can be released, and TearDown needs it for probe_ too.
    JavaBridge::Attach(TestVm());
    JavaBridge::Release(sample);
}

TEST_F(JavaBridgeTest, AttachesAThreadTheVmDoesNotKnow) {
    const auto before = JavaBridge::LiveReferences();
    std::optional<std::string> joined;
    // A count cannot be -1, so the comparison below fails if the thread did not get as far as
    // setting it.
    std::int64_t referencesInThread = -1;
    std::thread worker([&] {
        JavaObject sample = JavaBridge::NewObject(ProbeClass, {"from", "worker"});
        joined = JavaBridge::CallString(sample, "joined");
        JavaBridge::Release(sample);
        referencesInThread = JavaBridge::LiveReferences();
    });
    // Joining makes the worker's writes visible here, so the two results need no lock.
    worker.join();
    EXPECT_EQ(joined, "from/worker");
    EXPECT_EQ(referencesInThread, before);
}

}  // namespace
