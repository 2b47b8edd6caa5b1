/*
 * Starts the embedded JVM and routes its Java restart request to a C++ callback. Start stores the
 * callback, creates the VM, binds the native method and only then attaches the VM to the Java
 * bridge, so the bridge gets a VM whose restart method is already bound. The callback and the VM
 * pointer are shared by the whole file, because the native function receives no context of its
 * own.
 */
#include "tools/runner/runner_jvm.h"

#include <jni.h>

#include <filesystem>
#include <vector>

#include "platform/core/failure.h"
#include "platform/system/java_bridge.h"

namespace Quillfen::Boot::Tools::RunnerJvm {

namespace {

std::function<bool()> restartHandler;
JavaVM* runnerVm = nullptr;

// An empty handler answers false here; calling it would throw std::bad_function_call.
extern "C" jboolean JNICALL RequestRestart(JNIEnv*, jclass) {
    return restartHandler && restartHandler() ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

std::string ClassFolder() {
    std::error_code error;
    // The link names the running executable whatever the working directory or argv[0]:
    // /opt/q/quillfen-boot-run leads to /opt/q/quillfen-boot-run-java.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw Platform::InputOutputFailure("The runner cannot find its own executable: " + error.message());
    return (self.parent_path() / "quillfen-boot-run-java").string();
}

void Start(const std::string& classPath, std::function<bool()> restart) {
    if (runnerVm) throw Platform::InvalidOperationFailure("The runner's JVM runs already.");
    std::error_code error;
    if (!std::filesystem::is_directory(classPath, error))
        throw Platform::InputOutputFailure("The runner's Java classes are missing: " + classPath);
    restartHandler = std::move(restart);

    std::string classPathOption = "-Djava.class.path=" + classPath;
    // -Xrs leaves SIGINT and SIGTERM to the runner, so Ctrl-C ends it as any program; the small heap
    // and the serial collector keep a VM that runs a few calls from costing the boot its start-up.
    std::vector<std::string> optionTexts = {classPathOption, "-Xrs", "-Xmx64m", "-XX:+UseSerialGC",
                                            "-XX:TieredStopAtLevel=1"};
    std::vector<JavaVMOption> options(optionTexts.size());
    // The options borrow these character buffers, so optionTexts must stay alive and unchanged
    // until the VM has been created.
    for (std::size_t i = 0; i < optionTexts.size(); ++i) options[i].optionString = optionTexts[i].data();
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_8;
    init.nOptions = static_cast<jint>(options.size());
    init.options = options.data();
    // An option the VM does not know makes the start fail instead of being dropped silently.
    init.ignoreUnrecognized = JNI_FALSE;
    void* environment = nullptr;
    if (const jint status = JNI_CreateJavaVM(&runnerVm, &environment, &init); status != JNI_OK) {
        // Keeps the check at the top of Start from taking a failed creation for a running VM.
        runnerVm = nullptr;
        throw Platform::InvalidOperationFailure("The JVM did not start (JNI status " +
                                                std::to_string(status) + ").");
    }
    auto* env = static_cast<JNIEnv*>(environment);

    jclass runner = env->FindClass("com/quillfen/runner/Runner");
    if (!runner) {
        // A failed lookup leaves a Java exception pending, which is cleared before the C++ failure
        // takes its place.
        env->ExceptionClear();
        throw Platform::InputOutputFailure("The runner's Java classes in " + classPath +
                                           " lack com.quillfen.runner.Runner.");
    }
    // "()Z" means no arguments and a boolean result; name and signature must match the Java
    // declaration or registration fails.
    JNINativeMethod method{const_cast<char*>("requestRestart"), const_cast<char*>("()Z"),
                           reinterpret_cast<void*>(&RequestRestart)};
    const jint registered = env->RegisterNatives(runner, &method, 1);
    // Released before the result is checked, so success and failure both drop the reference.
    env->DeleteLocalRef(runner);
    if (registered != JNI_OK) {
        env->ExceptionClear();
        throw Platform::InvalidOperationFailure(
            "The runner's native restart method could not be registered.");
    }
    Platform::JavaBridge::Attach(runnerVm);
}

}  // namespace Quillfen::Boot::Tools::RunnerJvm
