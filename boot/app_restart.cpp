#include "boot/app_restart.h"

#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/java_bridge.h"
#include "platform/log.h"

namespace Quillfen::Boot {

namespace {

namespace Bridge = Platform::JavaBridge;

// "<kind> <message>" of a bridge failure, for the warning.
std::string Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Platform::JavaFailure& failure) {
        return failure.Kind() + " " + failure.Message();
    } catch (const Platform::Failure& failure) {
        return std::string(failure.KindText()) + " " + failure.what();
    }
}

// Gives one reference back; the first failure of the whole attempt is the one reported.
template <class Reference>
void ReleaseInto(Reference& reference, std::optional<std::string>& failure) {
    try {
        Bridge::Release(reference);
    } catch (const Platform::JavaFailure&) {
        if (!failure) failure = Describe(std::current_exception());
    } catch (const Platform::Failure&) {
        if (!failure) failure = Describe(std::current_exception());
    }
}

}  // namespace

bool AppRestart::Request() {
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
    } catch (const Platform::JavaFailure&) {
        failure = Describe(std::current_exception());
    } catch (const Platform::Failure&) {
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
