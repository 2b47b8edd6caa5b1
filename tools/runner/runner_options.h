// The command line of quillfen-boot-run, the headless runner: which content it boots over which data
// folder, the settings of the headless engine (screen size, culture, preferences), the client
// settings that reach a local patch service, how the player's taps come, the pictures, and the limits.
//
// The CA file and the connect-to entries exist for the local patch service only: they are set on the
// runner's own HTTP client from these flags, by the runner's starting code. The boot layer never sets
// them, and a shipped app has neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillfen::Boot::Tools {

struct RunnerOptions {
    std::string contentFolder;  // the app's read-only content (its "boot" folder holds base.json)
    std::string dataFolder;     // the app's writable data folder; made when it does not exist
    std::string bootScene = DefaultBootScene;  // content path of the boot scene
    int screenWidth = 1080;
    int screenHeight = 1920;
    std::string culture = DefaultCulture;
    // Integer preferences of the app's key-value store, in the order given; written to the store in
    // the data folder before the boot starts, where they stay as the app's own settings do.
    std::vector<std::pair<std::string, std::int32_t>> preferences;
    std::string caFile;
    std::vector<std::string> connectTo;
    // Seconds the retry panel stays open before the runner taps it; none: only Enter taps.
    std::optional<double> tapAfter;
    // Where the screen pictures and the contact sheet go; none: no pictures.
    std::optional<std::string> picturesFolder;
    // While the intro plays, a picture each time this many seconds of its own time have passed;
    // 0: pictures of the intro only when its phase changes.
    double introInterval = DefaultIntroInterval;
    // Seconds of wall-clock time for the whole run, restarts included.
    double timeLimit = DefaultTimeLimit;
    // Seconds the game has after the hand-over to confirm its boot; none: only the time limit ends a
    // game that never confirms.
    std::optional<double> confirmWithin;
    // App restarts the runner's Java restarter accepts in one run; after that it answers false, as
    // a device that refuses the restart.
    int restartLimit = DefaultRestartLimit;

    static constexpr const char* DefaultBootScene = "scenes/BootScene.json";
    static constexpr const char* DefaultCulture = "pt-BR";
    static constexpr double DefaultTimeLimit = 180;
    // About a dozen pictures over the intro's three and a half seconds.
    static constexpr double DefaultIntroInterval = 0.3;
    static constexpr int DefaultRestartLimit = 5;
};

// Parses `arguments` (without the program name) into `options`. False with `error` set for a
// command line that is not right: an unknown flag, a value out of its range, a content folder that
// does not exist. `help` is set when "--help" asked for the usage text.
bool ParseRunnerOptions(const std::vector<std::string>& arguments, RunnerOptions& options, bool& help,
                        std::string& error);

// The usage text.
extern const char* const RunnerUsage;

}  // namespace Quillfen::Boot::Tools
