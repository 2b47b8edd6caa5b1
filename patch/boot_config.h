// The boot constants and the outcome of an update check.
#pragma once

#include <cstdint>
#include <string_view>

namespace Quillfen::Boot {

// Configuration is compiled in: nothing reads these values from a file or a preference.
struct BootConfig {
    // The release channel, sent in the status request; a patch manifest's channel must equal it.
    static constexpr std::string_view Channel = "internal-alpha";
    // The absolute HTTPS address of the update status service (a build setting).
    static const std::string_view StatusUrl;
    // Nothing consults it: the system has no plain-HTTP or loopback path.
    static constexpr bool AllowLoopbackHttp = false;
    // The content key of the entry scene loaded at hand-over.
    static constexpr std::string_view EntrySceneKey = "LoadingScene";
};

// The outcome of one update check, reported once through the check's completion callback.
enum class PatchCheckResult : std::int32_t {
    UpToDate = 0,
    Downloaded = 1,
    Failed = 2,
};

}  // namespace Quillfen::Boot
