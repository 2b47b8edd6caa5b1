#include "boot/app_restart.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/core/failure.h"
#include "platform/system/java_bridge.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

namespace Bridge = Platform::JavaBridge;

// The short name of an exception's type ("bad_alloc" for std::bad_alloc).
std::string TypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const std::size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// "<kind> <message>" of any failure, for the warning: the Java exception's kind, the platform
// failure's kind, or the type of any other exception.
std::string Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Platform::JavaFailure& failure) {
        return failure.Kind() + " " + failure.Message();
    } catch (const Platform::Failure& failure) {
        return std::string(failure.KindText()) + " " + failure.what();
    } catch (const std::exception& other) {
        return TypeName(other) + " " + other.what();
    } catch (...) {
        return "UnknownException ";
    }
}

// Gives one reference back; the first failure of the whole attempt is the one reported.
template <class Reference>
void ReleaseInto(Reference& reference, std::optional<std::string>& failure) {
    try {
        Bridge::Release(reference);
    } catch (...) {
        if (!failure) failure = Describe(std::current_exception());
    }
}

}  // namespace

bool AppRestart::Request() {
    // Each handle also gives its reference back when it goes out of scope, should a release below
    // fail; declared in the order of obtaining, they go in the reverse one.
    Platform::JavaClass player;
    Platform::JavaObject activity;
    Platform::JavaClass restarter;
    std::optional<std::string> failure;
    bool accepted = false;
    try {
        player = Bridge::FindClass(Bridge::PlayerClass());
        // Passed on as read: whether a missing activity can restart is the Java side's decision.
        activity = Bridge::GetStaticObjectField(player, Bridge::PlayerActivityField());
        restarter = Bridge::FindClass(JavaClass);
        accepted = Bridge::CallStaticBoolean(restarter, "restart", {activity});
    } catch (...) {
        // Every failure counts as false, whatever raised it.
        failure = Describe(std::current_exception());
    }
    // Every path gives back what it obtained, in the reverse order of obtaining it.
    ReleaseInto(restarter, failure);
    ReleaseInto(activity, failure);
    ReleaseInto(player, failure);
    if (failure) {
        Platform::Log::Warning("[Patch] Restart failed: " + *failure);
        return false;
    }
    return accepted;
}

}  // namespace Quillfen::Boot
