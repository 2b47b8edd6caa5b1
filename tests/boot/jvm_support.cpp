/*
 * Starts the one JVM that the test executable shares and gives the tests raw JNI access to it,
 * beside the bridge they examine. main creates the VM and stores it with its environment before
 * the first test runs, and the class and field helpers depend on both. JvmTest surrounds each test
 * with checks for references left behind, pending exceptions and output of the JVM, which a print
 * hook collects. A second VM table forwards to the real one and can throw at a chosen GetEnv call.
 */
#include "tests/boot/jvm_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/system/java_bridge.h"

namespace Quillfen::Boot::Testing {

namespace {

JavaVM* vm = nullptr;
// A JNIEnv is valid only on its own thread, here the one that runs main. The helpers below use it,
// so they must be called on that thread.
JNIEnv* mainEnv = nullptr;
std::string jvmOutput;

// The JVM calls this in place of vfprintf. The text is kept for TakeJvmOutput and still printed in
// full. Formatting uses up a va_list, so the first pass works on a copy and leaves args for the
// second.
extern "C" jint RecordJvmOutput(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char buffer[4096];
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    // vsnprintf returns the length the whole text would have, not what fitted. For a text of 5000
    // characters the buffer holds 4095 and the closing NUL, so 4095 are appended.
    if (length > 0) jvmOutput.append(buffer, std::min<std::size_t>(length, sizeof buffer - 1));
    return std::vfprintf(stream, format, args);
}

// Takes the JNI form of a name, with slashes. The result is a local reference that the caller
// deletes. A missing class becomes a C++ exception, after the Java one has been printed.
jclass Class(const char* name) {
    jclass type = mainEnv->FindClass(name);
    if (!type) {
        mainEnv->ExceptionDescribe();
        throw std::runtime_error(std::string("test class missing: ") + name);
    }
    return type;
}

// Finds static fields only, and the signature must match the declared type exactly. The id is not
// a reference and needs no deleting.
jfieldID Field(jclass type, const char* name, const char* signature) {
    jfieldID id = mainEnv->GetStaticFieldID(type, name, signature);
    if (!id) {
        mainEnv->ExceptionDescribe();
        throw std::runtime_error(std::string("test field missing: ") + name);
    }
    return id;
}

}  // namespace

JavaVM* TestVm() {
    return vm;
}
JNIEnv* TestEnv() {
    return mainEnv;
}

// Gives the text and empties the store in one step, so the next caller sees only what was printed
// since.
std::string TakeJvmOutput() {
    return std::exchange(jvmOutput, std::string());
}

void SetStaticString(const char* className, const char* field, const char* value) {
    jclass type = Class(className);
    jstring text = mainEnv->NewStringUTF(value);
    mainEnv->SetStaticObjectField(type, Field(type, field, "Ljava/lang/String;"), text);
    mainEnv->DeleteLocalRef(text);
    mainEnv->DeleteLocalRef(type);
}

void SetStaticInt(const char* className, const char* field, std::int32_t value) {
    jclass type = Class(className);
    mainEnv->SetStaticIntField(type, Field(type, field, "I"), value);
    mainEnv->DeleteLocalRef(type);
}

std::int32_t GetStaticInt(const char* className, const char* field) {
    jclass type = Class(className);
    jint value = mainEnv->GetStaticIntField(type, Field(type, field, "I"));
    mainEnv->DeleteLocalRef(type);
    return value;
}

// Compares identity, not content: two activities with the same package name are different. Two
// null fields count as the same object.
bool SameStaticObject(const char* className, const char* field, const char* otherClass,
                      const char* otherField) {
    const char* signature = "Lcom/quillfen/engine/PlayerActivity;";
    jclass first = Class(className);
    jclass second = Class(otherClass);
    jobject a = mainEnv->GetStaticObjectField(first, Field(first, field, signature));
    jobject b = mainEnv->GetStaticObjectField(second, Field(second, otherField, signature));
    bool same = mainEnv->IsSameObject(a, b);
    // Either field may be null, so the references are checked before they are deleted.
    for (jobject local : {a, b, static_cast<jobject>(first), static_cast<jobject>(second)})
        if (local) mainEnv->DeleteLocalRef(local);
    return same;
}

// The signature is fixed, so this works for fields declared as PlayerActivity and no others.
void SetStaticNull(const char* className, const char* field) {
    jclass type = Class(className);
    mainEnv->SetStaticObjectField(type, Field(type, field, "Lcom/quillfen/engine/PlayerActivity;"), nullptr);
    mainEnv->DeleteLocalRef(type);
}

// Once the static field is set, it keeps the activity alive, so the local references made here can
// all go.
void SetPlayerActivity(const char* packageName) {
    jclass activityType = Class("com/quillfen/engine/PlayerActivity");
    jmethodID make = mainEnv->GetMethodID(activityType, "<init>", "(Ljava/lang/String;)V");
    jstring name = mainEnv->NewStringUTF(packageName);
    jobject activity = mainEnv->NewObject(activityType, make, name);
    jclass player = Class("com/quillfen/engine/GamePlayer");
    mainEnv->SetStaticObjectField(
        player, Field(player, "currentActivity", "Lcom/quillfen/engine/PlayerActivity;"), activity);
    for (jobject local : {static_cast<jobject>(player), activity, static_cast<jobject>(name),
                          static_cast<jobject>(activityType)})
        mainEnv->DeleteLocalRef(local);
}

// Builds a URLClassLoader over the folders named in the environment variable. The caller owns the
// local reference it returns.
jobject MakeAppClassLoader() {
    const char* folders = std::getenv("QUILLFEN_TEST_APP_CLASSES");
    if (!folders) throw std::runtime_error("QUILLFEN_TEST_APP_CLASSES is not set");
    std::vector<std::string> paths;
    // Cuts the list at its colons: "/a:/b" gives "/a" and leaves "/b", which has no colon, so the
    // whole rest is taken and the loop ends.
    for (std::string rest = folders; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        paths.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    jclass urlType = Class("java/net/URL");
    jmethodID makeUrl = mainEnv->GetMethodID(urlType, "<init>", "(Ljava/lang/String;)V");
    jobjectArray urls = mainEnv->NewObjectArray(static_cast<jsize>(paths.size()), urlType, nullptr);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The closing slash matters: URLClassLoader takes a URL that ends in one as a folder and
        // any other as a JAR file.
        jstring text = mainEnv->NewStringUTF(("file:" + paths[i] + "/").c_str());
        jobject url = mainEnv->NewObject(urlType, makeUrl, text);
        mainEnv->SetObjectArrayElement(urls, static_cast<jsize>(i), url);
        // The array holds the URL now. Deleting in each round keeps the number of local references
        // from growing with the list.
        mainEnv->DeleteLocalRef(url);
        mainEnv->DeleteLocalRef(text);
    }
    jclass loaderType = Class("java/net/URLClassLoader");
    jmethodID makeLoader = mainEnv->GetMethodID(loaderType, "<init>", "([Ljava/net/URL;)V");
    jobject loader = mainEnv->NewObject(loaderType, makeLoader, urls);
    if (!loader) {
        mainEnv->ExceptionDescribe();
        throw std::runtime_error("the test class loader was not made");
    }
    for (jobject local :
         {static_cast<jobject>(urls), static_cast<jobject>(urlType), static_cast<jobject>(loaderType)})
        mainEnv->DeleteLocalRef(local);
    return loader;
}

namespace {

int getEnvCalls = 0;
// Zero means no fault, because the counter is raised before the comparison and so starts at 1.
int failingGetEnvCall = 0;

// The forwarding functions ignore the VM they are called on and pass the real one. They read it at
// call time, since it is still null when the table below is set up.
jint JNICALL ForwardDestroy(JavaVM*) {
    return vm->DestroyJavaVM();
}
jint JNICALL ForwardAttach(JavaVM*, void** env, void* args) {
    return vm->AttachCurrentThread(env, args);
}
jint JNICALL ForwardDetach(JavaVM*) {
    return vm->DetachCurrentThread();
}
jint JNICALL ForwardAttachDaemon(JavaVM*, void** env, void* args) {
    return vm->AttachCurrentThreadAsDaemon(env, args);
}
// Armed with 3, the first two calls pass, the third throws, and the fourth passes again. The throw
// comes before the real GetEnv is reached.
jint JNICALL FailingGetEnv(JavaVM*, void** env, jint version) {
    if (++getEnvCalls == failingGetEnvCall) throw std::runtime_error("injected fault");
    return vm->GetEnv(env, version);
}

// The order is fixed by JNI: three reserved slots, then destroy, attach, detach, GetEnv and attach
// as daemon.
JNIInvokeInterface_ faultyFunctions{nullptr,        nullptr,        nullptr,        &ForwardDestroy,
                                    &ForwardAttach, &ForwardDetach, &FailingGetEnv, &ForwardAttachDaemon};
JavaVM faultyVm{&faultyFunctions};

}  // namespace

JavaVM* FaultyVm() {
    return &faultyVm;
}
void ArmFaultyVm(int failingCall) {
    getEnvCalls = 0;
    failingGetEnvCall = failingCall;
}
int FaultyVmGetEnvCalls() {
    return getEnvCalls;
}

// Output from before the test is thrown away, and the reference count is noted as the level to
// return to.
void JvmTest::SetUp() {
    Platform::JavaBridge::Attach(vm);
    TakeJvmOutput();
    referencesAtStart_ = Platform::JavaBridge::LiveReferences();
}

void JvmTest::TearDown() {
    EXPECT_EQ(Platform::JavaBridge::LiveReferences(), referencesAtStart_) << "references left behind";
    EXPECT_FALSE(mainEnv->ExceptionCheck()) << "a Java exception was left pending";
    // Clears what the check above reported, so that one test's exception does not disturb the
    // next.
    mainEnv->ExceptionClear();
    EXPECT_EQ(TakeJvmOutput(), "") << "the JVM's JNI checks complained";
    // A test may have left the bridge with no VM or another one, so the real one is put back.
    Platform::JavaBridge::Attach(vm);
}

}  // namespace Quillfen::Boot::Testing

// One JVM for the whole executable (a process can make only one), with the test classes on the class
// path that the test rules give, and -Xcheck:jni so that misuse of JNI shows as JVM output.
int main(int argc, char** argv) {
    using namespace Quillfen::Boot::Testing;
    ::testing::InitGoogleTest(&argc, argv);
    const char* classPath = std::getenv("QUILLFEN_TEST_CLASSPATH");
    if (!classPath) {
        std::fprintf(stderr, "QUILLFEN_TEST_CLASSPATH is not set\n");
        // A failed test run returns 1, so 2 marks a setup that did not get as far as the tests.
        return 2;
    }
    std::string classPathOption = std::string("-Djava.class.path=") + classPath;
    std::vector<JavaVMOption> options(4);
    // Points into classPathOption, which therefore has to live until the JVM has been created.
    options[0].optionString = classPathOption.data();
    options[1].optionString = const_cast<char*>("-Xcheck:jni");
    options[2].optionString = const_cast<char*>("-Xmx64m");
    options[3].optionString = const_cast<char*>("vfprintf");
    options[3].extraInfo = reinterpret_cast<void*>(&RecordJvmOutput);
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_8;
    init.nOptions = static_cast<jint>(options.size());
    init.options = options.data();
    // An option the JVM does not know makes the start fail instead of being skipped.
    init.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &init) != JNI_OK) {
        std::fprintf(stderr, "the JVM did not start\n");
        return 2;
    }
    mainEnv = static_cast<JNIEnv*>(env);
    return RUN_ALL_TESTS();
}
