// The one JVM of the bridge's test executable, and helpers that reach the Java side directly (not
// through the bridge under test) to set up and read the test classes.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <string>

namespace Quillfen::Boot::Testing {

JavaVM* TestVm();
JNIEnv* TestEnv();

// Everything the JVM printed through its output hook since the last call (-Xcheck:jni warnings
// among it).
std::string TakeJvmOutput();

void SetStaticString(const char* className, const char* field, const char* value);
void SetStaticInt(const char* className, const char* field, std::int32_t value);
std::int32_t GetStaticInt(const char* className, const char* field);
// Whether the two static reference fields hold the same object (both null counts).
bool SameStaticObject(const char* className, const char* field, const char* otherClass,
                      const char* otherField);
void SetStaticNull(const char* className, const char* field);
// Puts a new PlayerActivity with the given package name into the player's current-activity field.
void SetPlayerActivity(const char* packageName);

// A class loader of our own over the class folders of QUILLFEN_TEST_APP_CLASSES (":"-separated), as
// an app's loader holds the app's classes that the system class path lacks; a local reference.
jobject MakeAppClassLoader();

// A VM that passes every call on to the test's JVM, except that the given GetEnv call (counted from
// 1 since the last Arm) raises a C++ exception: a fault inside the bridge, midway through its work.
JavaVM* FaultyVm();
void ArmFaultyVm(int failingGetEnvCall);
int FaultyVmGetEnvCalls();

// Each case starts and ends with the bridge holding no references, the VM handed over, no Java
// exception pending and no warning from the JVM's JNI checks.
class JvmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::int64_t referencesAtStart_ = 0;
};

}  // namespace Quillfen::Boot::Testing
