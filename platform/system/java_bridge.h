// The Android Java bridge: the few Java operations the boot layer needs (a class by name, a static
// field read, object construction, static and instance calls, release), on the Java VM that the app
// hands over. The library never links a JVM itself: on Android the app passes the VM it runs in;
// the headless runner on a desktop passes none, and then every operation fails with a clear failure.
//
// References: every class or object the bridge hands out is the caller's. A handle gives its
// reference back when it goes out of scope (or is assigned over), so none is left behind on any way
// out; JavaBridge::Release gives it back earlier and reports a failure to do so. Handles are
// move-only, so a reference is released once; JavaBridge::LiveReferences counts what is held.
//
// Classes: the app's classes are loaded through the class loader the app handed over with its VM.
// On Android a thread that the bridge attached itself sees only the system's classes through JNI's
// own lookup, so the app's restart class and player class would never be found from it.
//
// Methods and constructors are found by name and by the arguments given, the way Java itself picks
// among members: the caller names no JNI signatures, so a parameter declared as the app's activity
// type accepts the activity object the bridge read, whatever that type is called. Methods are found
// among the public ones of the class and its ancestors and among every one the class declares, so
// the app's own restart method need not be public.
//
// Failures: a Java exception (raised by the called code, or by a lookup of a class, field or
// method the Java side lacks) is cleared and raised as JavaFailure with the exception's short class
// name and message. Faults of the bridge itself (no VM handed over, a null target, text that is not
// UTF-8) are platform failures (platform/core/failure.h). Both give their message through what().
//
// Threads: everything runs on the engine's main thread; a thread the VM does not know yet is
// attached on first use and detached when it ends.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The VM type of jni.h, which names it differently on Android and in the desktop JDK; jni.h itself
// stays out of the subsystems.
#if defined(__ANDROID__)
struct _JavaVM;
#else
struct JavaVM_;
#endif
class _jobject;

namespace Quillfen::Boot::Platform {

#if defined(__ANDROID__)
using JavaVm = ::_JavaVM;
#else
using JavaVm = ::JavaVM_;
#endif
// jni.h's jobject, for the class loader the app hands over.
using JavaHandle = ::_jobject*;

// A Java exception turned into a failure: Kind() is the exception's short class name (for example
// "IllegalStateException"), Message() its message (empty when it has none).
class JavaFailure : public std::runtime_error {
public:
    JavaFailure(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& Kind() const noexcept { return kind_; }
    std::string Message() const { return what(); }

private:
    std::string kind_;
};

struct JavaBridgeAccess;

namespace JavaBridge {
// Gives a reference back, reporting nothing (a handle's end); without a VM it stays counted.
void ReleaseQuietly(void* handle) noexcept;
}  // namespace JavaBridge

// A reference handed out by the bridge; empty (IsNull) for Java's null.
template <class Tag>
class JavaReference {
public:
    JavaReference() = default;
    JavaReference(JavaReference&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Gives back the reference held so far and takes over `other`'s.
    JavaReference& operator=(JavaReference&& other) noexcept {
        if (this != &other) {
            JavaBridge::ReleaseQuietly(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    JavaReference(const JavaReference&) = delete;
    JavaReference& operator=(const JavaReference&) = delete;
    ~JavaReference() { JavaBridge::ReleaseQuietly(handle_); }

    bool IsNull() const noexcept { return handle_ == nullptr; }

private:
    friend struct JavaBridgeAccess;
    void* handle_ = nullptr;
};

using JavaClass = JavaReference<struct JavaClassTag>;
using JavaObject = JavaReference<struct JavaObjectTag>;

// One argument of a call or construction: a boolean, a 32-bit integer, a text (UTF-8; Java gets
// it as a String) or an object (an empty object passes null).
class JavaArgument {
public:
    enum class Type { Boolean, Integer, Text, Object };

    JavaArgument(bool value) : type_(Type::Boolean), boolean_(value) {}
    JavaArgument(std::int32_t value) : type_(Type::Integer), integer_(value) {}
    JavaArgument(const char* text) : type_(Type::Text), text_(text) {}
    JavaArgument(std::string_view text) : type_(Type::Text), text_(text) {}
    JavaArgument(const std::string& text) : type_(Type::Text), text_(text) {}
    JavaArgument(const JavaObject& object) : type_(Type::Object), object_(&object) {}

    Type Kind() const noexcept { return type_; }
    bool Boolean() const noexcept { return boolean_; }
    std::int32_t Integer() const noexcept { return integer_; }
    const std::string& Text() const noexcept { return text_; }
    const JavaObject& Object() const noexcept { return *object_; }

private:
    Type type_;
    bool boolean_ = false;
    std::int32_t integer_ = 0;
    std::string text_;
    const JavaObject* object_ = nullptr;
};

using JavaArguments = std::initializer_list<JavaArgument>;

namespace JavaBridge {

// Hands over the VM the app runs in and the app's class loader (its PathClassLoader on Android), from
// a thread that Java called into (the app's JNI_OnLoad, or the Java thread that starts the engine):
// the bridge keeps a reference of its own to the loader. Without a loader, classes are looked up by
// JNI alone (enough on a desktop JVM, whose threads all see the class path). nullptr takes the VM
// back, with the loader (every operation then fails).
void Attach(JavaVm* vm, JavaHandle classLoader = nullptr);

// The engine's player class and its static field that holds the app's current activity. Build
// settings (QUILLFEN_JAVA_PLAYER_CLASS, QUILLFEN_JAVA_ACTIVITY_FIELD in the top-level CMakeLists.txt),
// so a build of the app points them at its real player class.
std::string_view PlayerClass();
std::string_view PlayerActivityField();

// The class with the fully qualified name `name` ("com.quillfen.boot.AppRestarter"), through the
// app's class loader when one was handed over.
JavaClass FindClass(std::string_view name);

// The value of the public static reference field `field` of `type` (null when it holds none).
JavaObject GetStaticObjectField(const JavaClass& type, std::string_view field);

// A new object of the class named `className` (found as FindClass finds it), made by its public
// constructor that takes `args`.
JavaObject NewObject(std::string_view className, JavaArguments args = {});

// Calls the static method `method` of `type` that takes `args` and gives the named result.
bool CallStaticBoolean(const JavaClass& type, std::string_view method, JavaArguments args = {});
std::int32_t CallStaticInt(const JavaClass& type, std::string_view method, JavaArguments args = {});
std::optional<std::string> CallStaticString(const JavaClass& type, std::string_view method,
                                            JavaArguments args = {});
JavaObject CallStaticObject(const JavaClass& type, std::string_view method, JavaArguments args = {});

// Calls the instance method `method` of `target` that takes `args` and gives the named result.
bool CallBoolean(const JavaObject& target, std::string_view method, JavaArguments args = {});
std::int32_t CallInt(const JavaObject& target, std::string_view method, JavaArguments args = {});
std::optional<std::string> CallString(const JavaObject& target, std::string_view method,
                                      JavaArguments args = {});
JavaObject CallObject(const JavaObject& target, std::string_view method, JavaArguments args = {});

// Gives a reference back now and empties the handle; an empty handle needs nothing (and no VM).
// Without a VM it raises and the handle keeps its reference.
void Release(JavaClass& reference);
void Release(JavaObject& reference);

// Runs `body` with `reference` held and gives the reference back whether or not `body` raises, in
// the order a chain of such calls nests (the innermost first). When both fail, the body's failure is
// the one that goes on: it says what went wrong first.
template <class Reference, class Body>
auto Holding(Reference& reference, Body&& body) {
    try {
        auto result = body();
        Release(reference);
        return result;
    } catch (...) {
        try {
            Release(reference);
        } catch (...) {
        }
        throw;
    }
}

// How many references the bridge holds or has handed out right now (for tests: after every
// operation and its releases it is back where it started).
std::int64_t LiveReferences();

}  // namespace JavaBridge

}  // namespace Quillfen::Boot::Platform
