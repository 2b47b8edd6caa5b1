// quillfen-boot-run, the headless runner: boots a game's content over a data folder in the headless
// engine, in real time at 60 frames per second, and shows in the terminal what the player sees
// (tools/runner/terminal_report.h) until the boot has ended one way or another.
//
// A start: the settings of the headless engine (screen size, culture, preferences, the app's folders)
// and the runner's HTTP client (with the local patch service's CA file and connect-to entries when
// the flags give them) are set, the embedded JVM is started (tools/runner/runner_jvm.h), and the boot
// scene is opened from the content; from then on the frame loop runs. Between two frames the runner
// looks at the screen, prints what changed, takes the player's taps and pictures, and asks whether
// the boot has ended.
//
// Taps: Enter on the keyboard, or the retry panel left open for --tap-after seconds and faded in,
// presses the retry button's screen point through the engine's tap delivery, as a finger would; the
// button's listener is never called directly, so a panel that something covers takes no tap.
//
// The app restart: the runner's Java restarter calls back into the runner, which accepts (up to
// --restarts times in one run), lets the frame that asked end, and then replaces its own process
// with a fresh start of itself on the same folders and flags (exec). So every start is a new
// process, as on a device: process-wide state, loaded code modules and the JVM all begin anew, and
// only the data folder carries over. What the run carries across is passed in the environment: the
// start's number, the restarts accepted so far and when the run began (the time limit covers the
// whole run).
//
// Ends and exit codes (also in the usage text), each printed with the last status line:
//   0  the entry scene has loaded and the game has confirmed its boot;
//   1  the runner could not run the boot (a folder it cannot use, the JVM, a boot scene that does
//      not open or has no boot driver, the app quitting before its boot ended);
//   2  a bad command line;
//   3  the install-incomplete screen;
//   4  the boot-failure screen with no restart;
//   5  the entry scene failed to load;
//   6  the time limit passed first (a check that never reports, a game that never confirms).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace Quillfen::Boot::Platform {
class SceneTypes;
}

namespace Quillfen::Boot::Tools {

enum class RunnerExit : int {
    Booted = 0,
    CannotRun = 1,
    BadCommandLine = 2,
    InstallIncomplete = 3,
    BootFailed = 4,
    EntrySceneFailed = 5,
    TimeLimit = 6,
};

// Scene component types that a program built on the runner adds to the boot layer's own.
using RegisterSceneTypes = std::function<void(Platform::SceneTypes& types)>;

// The whole command: `argv` as main received it (the restart runs it again). Prints on `out`, and on
// `err` only what is wrong with the command line or the runner's own set-up. A boot scene with no
// component of the registered type `driverType` on any object ends the run at its first frame (exit
// 1): nothing would end that boot. A program with a boot component of its own names it here.
int BootRunMain(int argc, char** argv, std::ostream& out, std::ostream& err,
                const RegisterSceneTypes& extraTypes = {}, const std::string& driverType = "BootLoader");

}  // namespace Quillfen::Boot::Tools
