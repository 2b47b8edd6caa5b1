#include "tools/runner/boot_runner.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot_loader.h"
#include "boot/boot_scene_types.h"
#include "boot/boot_view.h"
#include "intro/boot_intro.h"
#include "platform/core/failure.h"
#include "platform/engine/culture.h"
#include "platform/engine/engine.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tools/runner/player_view.h"
#include "tools/runner/runner_jvm.h"
#include "tools/runner/runner_options.h"
#include "tools/runner/screen_pictures.h"
#include "tools/runner/terminal_report.h"

// The embedded JVM takes SIGSEGV for its own purposes (null checks, safepoints): a build with
// AddressSanitizer must leave that signal to it, in every program built on the runner. The JVM's
// memory is not ours to check for leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "handle_segv=0:detect_leaks=0";
}

namespace Quillfen::Boot::Tools {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int FramesPerSecond = 60;
// What one start of a run hands to the next across the exec: "START RESTARTS BEGAN", the start's
// number, the restarts accepted so far and the run's beginning in nanoseconds of the monotonic
// clock (which an exec does not reset).
constexpr const char* ContinuesVariable = "QUILLFEN_BOOT_RUN_CONTINUES";

// Moments of the intro's time line that the interval could fall either side of, each pictured as
// the intro passes it: the impact's flash lasts less than a third of a second.
constexpr std::pair<float, const char*> IntroMoments[] = {
    {(BootIntro::SlashStart + BootIntro::SlashEnd) / 2, "the blade"},
    {BootIntro::Impact, "the halves meet"},
    {BootIntro::SplitAt, "the split"},
};

// The boot layer's line that says the game has confirmed its boot.
constexpr std::string_view BootConfirmedLine = "[Patch] Boot confirmed with ";

struct RunState {
    int start = 1;
    int restarts = 0;
    Clock::time_point began = Clock::now();

    // The state a restart handed over (and takes it out of the environment, so that nothing the boot
    // starts sees it), or a new run's.
    static RunState Take() {
        RunState state;
        if (const char* text = std::getenv(ContinuesVariable)) {
            long long began = 0;
            int start = 0, restarts = 0;
            if (std::sscanf(text, "%d %d %lld", &start, &restarts, &began) == 3 && start > 1 &&
                restarts >= 0) {
                state.start = start;
                state.restarts = restarts;
                state.began = Clock::time_point(Clock::duration(began));
            }
            ::unsetenv(ContinuesVariable);
        }
        return state;
    }
    std::string Next() const {
        return std::to_string(start + 1) + " " + std::to_string(restarts) + " " +
               std::to_string(static_cast<long long>(began.time_since_epoch().count()));
    }
};

// The Enter key on standard input, read between frames without ever waiting.
class EnterKey {
public:
    // How many times Enter was pressed since the last call.
    int TakePresses() {
        int presses = 0;
        while (open_) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 0) <= 0 || !(input.revents & (POLLIN | POLLHUP | POLLERR))) break;
            char bytes[256];
            const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (count <= 0) {
                open_ = false;  // the end of the input: no more presses can come
                break;
            }
            for (ssize_t i = 0; i < count; ++i) presses += bytes[i] == '\n';
        }
        return presses;
    }

private:
    bool open_ = true;
};

// What the log has said so far about the end of the boot.
struct LoggedEnds {
    bool bootConfirmed = false;
};

// The engine's log, printed among what the player sees.
class ReportSink : public Platform::LogSink {
public:
    ReportSink(TerminalReport& report, std::function<double()> now, LoggedEnds& ends)
        : report_(report), now_(std::move(now)), ends_(ends) {}
    void Write(Platform::LogLevel level, std::string_view text) override {
        if (level == Platform::LogLevel::Info && text.starts_with(BootConfirmedLine))
            ends_.bootConfirmed = true;
        report_.LogLine(now_(), level, text);
    }

private:
    TerminalReport& report_;
    std::function<double()> now_;
    LoggedEnds& ends_;
};

// Where the boot has ended, if it has, by the boot driver's stage: the driver's own ends, and the
// hand-over once the game has confirmed its boot.
std::optional<RunnerExit> BootEnd(BootStage stage, const LoggedEnds& logged) {
    switch (stage) {
        case BootStage::ViewMissing:
            return RunnerExit::CannotRun;
        case BootStage::InstallIncomplete:
            return RunnerExit::InstallIncomplete;
        case BootStage::RestartFailed:
            return RunnerExit::BootFailed;
        case BootStage::EntrySceneFailed:
            return RunnerExit::EntrySceneFailed;
        case BootStage::HandedOver:
            if (logged.bootConfirmed) return RunnerExit::Booted;
            return std::nullopt;
        case BootStage::Booting:
        case BootStage::BootFailed:
        case BootStage::RestartRequested:  // the runner's restarter has taken it (or refused it)
        case BootStage::HandingOver:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string Describe(RunnerExit end) {
    switch (end) {
        case RunnerExit::Booted:
            return "the entry scene has loaded and the game has confirmed its boot";
        case RunnerExit::CannotRun:
            return "the runner could not run the boot";
        case RunnerExit::BadCommandLine:
            return "a bad command line";
        case RunnerExit::InstallIncomplete:
            return "the install-incomplete screen";
        case RunnerExit::BootFailed:
            return "the boot-failure screen, with no restart";
        case RunnerExit::EntrySceneFailed:
            return "the entry scene failed to load";
        case RunnerExit::TimeLimit:
            return "the time limit passed before the boot ended";
    }
    return "";
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// The width of the terminal on standard output (80 when it does not say).
int TerminalColumns() {
    winsize size{};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20 ? size.ws_col : 80;
}

// Whether a component registered under `name` is on any object of the scene, active or not.
bool HasComponentNamed(const Platform::Engine& engine, const std::string& name) {
    std::vector<const Platform::SceneObject*> open(engine.RootObjects().begin(), engine.RootObjects().end());
    while (!open.empty()) {
        const Platform::SceneObject* object = open.back();
        open.pop_back();
        for (const Platform::Component* component : object->FindComponents<Platform::Component>())
            if (const std::string* registered = Platform::SceneTypes::Shared().NameOf(typeid(*component));
                registered && *registered == name)
                return true;
        for (const Platform::SceneObject* child : object->Children()) open.push_back(child);
    }
    return false;
}

// One start of the app: the engine, the boot scene and the frame loop, until the boot ends or the
// app restarts.
class BootStart {
public:
    BootStart(const RunnerOptions& options, RunState& state, std::ostream& out,
              const RegisterSceneTypes& extraTypes, std::string driverType)
        : options_(options),
          state_(state),
          extraTypes_(extraTypes),
          driverType_(std::move(driverType)),
          report_(out, ::isatty(STDOUT_FILENO) == 1, TerminalColumns()),
          sink_(
              report_, [this] { return Now(); }, logged_) {}

    // The end of this start: an exit code, or none when the app restarts.
    std::optional<RunnerExit> Run() {
        Platform::LogSink* previousSink = Platform::Log::SetSink(&sink_);
        std::optional<RunnerExit> end;
        try {
            end = RunFrames();
        } catch (const std::exception& failure) {
            report_.Note(Now(), "runner", std::string("the boot could not run: ") + failure.what());
            end = RunnerExit::CannotRun;
        }
        Platform::Log::SetSink(previousSink);
        return end;
    }

    const std::string& LastStatus() const { return lastStatus_; }
    double Now() const { return std::chrono::duration<double>(Clock::now() - state_.began).count(); }
    TerminalReport& Report() { return report_; }
    ScreenPictures* Pictures() { return pictures_.get(); }

private:
    std::optional<RunnerExit> RunFrames() {
        if (options_.picturesFolder)
            pictures_ = std::make_unique<ScreenPictures>(*options_.picturesFolder, state_.start == 1);

        RunnerJvm::Start(RunnerJvm::ClassFolder(), [this] { return Restart(); });

        Platform::HttpClientSettings settings;
        settings.caFile = options_.caFile;
        settings.connectTo = options_.connectTo;
        Platform::HttpClient client(settings);
        Platform::ScopedHttpClient clientScope(client);
        std::optional<RunnerExit> end;
        {
            // The engine goes before the client: its routines release their requests while the client
            // still runs.
            Platform::Engine engine;
            engine.SetScreenSize(options_.screenWidth, options_.screenHeight);
            engine.AddFramePump([] { Platform::Http().Poll(); });

            RegisterBootSceneTypes(Platform::SceneTypes::Shared());
            if (extraTypes_) extraTypes_(Platform::SceneTypes::Shared());

            engine.StartRoutine(Platform::OpenSceneFromAppContent(
                engine, options_.bootScene, [this](Platform::LoadedScene) { sceneOpened_ = true; },
                [this](std::string error) { sceneFailure_ = std::move(error); }));

            const bool stopped = engine.RunUntil([&] { return BetweenFrames(engine, end); }, FramesPerSecond);
            if (!stopped && !end) {
                report_.Note(Now(), "runner", "the app quit before its boot ended");
                end = RunnerExit::CannotRun;
            }
            TakePendingPicture(engine);
            if (pictures_)
                pictures_->Take(
                    engine,
                    Caption(restarting_ || !end ? std::string("before the restart")
                                                : "the end, exit " + std::to_string(static_cast<int>(*end))));
        }
        if (restarting_) return std::nullopt;
        return end;
    }

    // Runs before every frame; true ends the frame loop, with `end` set unless the app restarts.
    bool BetweenFrames(Platform::Engine& engine, std::optional<RunnerExit>& end) {
        const double now = Now();
        if (sceneFailure_) {
            report_.Note(now, "runner",
                         "the boot scene " + options_.bootScene + " did not open: " + *sceneFailure_);
            end = RunnerExit::CannotRun;
            return true;
        }
        const PlayerView view = LookAtScreen(engine, finds_);
        report_.Show(now, view, TapHint());
        if (view.hasStatusView && !view.status.empty()) lastStatus_ = view.status;

        if (!view.retryOpen) {
            retryOpenedAt_.reset();
            tappedThisPanel_ = false;
        } else if (!retryOpenedAt_) {
            retryOpenedAt_ = now;
        }
        Pictures(engine, view);
        Taps(engine, view, now);
        if (restarting_) return true;
        // The driver's record outlives the driver, which the hand-over destroys.
        if (!stage_)
            if (const BootLoader* driver = finds_.Driver()) stage_ = driver->StageRecord();
        // Nothing would ever end such a boot: the screen would stay as the scene drew it until the
        // time limit. The first frame after the scene opened is before any hand-over can have
        // destroyed a driver.
        if (sceneOpened_ && !stage_ && !checkedForDriver_) {
            checkedForDriver_ = true;
            if (!HasComponentNamed(engine, driverType_)) {
                report_.Note(now, "runner",
                             "the boot scene " + options_.bootScene +
                                 " has no boot driver: no object in it has a " + driverType_ +
                                 " component (docs/scene-components.md)");
                end = RunnerExit::CannotRun;
                return true;
            }
        }
        if (stage_ && (end = BootEnd(*stage_, logged_))) {
            if (*stage_ == BootStage::ViewMissing)
                report_.Note(now, "runner", "the boot scene gave its boot driver no status view");
            return true;
        }
        // A game that never confirms would otherwise hold the run until the time limit, which has
        // to leave room for a whole boot with its download.
        if (stage_ && *stage_ == BootStage::HandedOver && options_.confirmWithin) {
            if (!handedOverAt_) handedOverAt_ = now;
            if (now - *handedOverAt_ >= *options_.confirmWithin) {
                end = RunnerExit::TimeLimit;
                report_.Note(now, "runner",
                             "the game has not confirmed its boot " + Seconds(*options_.confirmWithin) +
                                 " after the hand-over");
                return true;
            }
        }
        if (now >= options_.timeLimit) {
            end = RunnerExit::TimeLimit;
            report_.Note(now, "runner", TimeLimitNote());
            return true;
        }
        return false;
    }

    // What the boot was waiting for when the time limit passed.
    std::string TimeLimitNote() const {
        const std::string limit = "the time limit of " + Seconds(options_.timeLimit) + " has passed: ";
        if (!sceneOpened_) return limit + "the boot scene had not opened";
        if (!stage_) return limit + "the boot had not ended";
        if (*stage_ == BootStage::HandedOver)
            return limit + "the entry scene has loaded, but the game never confirmed its boot";
        if (*stage_ == BootStage::HandingOver) return limit + "the entry scene never finished loading";
        return limit + "the boot had not ended";
    }

    // A picture at each change a person would want to see: the status line changing other than in
    // its numbers, the intro entering a phase, the retry panel opening or closing, the bar reaching
    // another tenth, and, while the intro plays, every --intro-every seconds of its time. Changes
    // of one frame make one picture, labelled with all of them. A picture of the panel waits until
    // it has faded in (or is about to be tapped), so that it shows what the player reads.
    void Pictures(const Platform::Engine& engine, const PlayerView& view) {
        if (!pictures_) return;
        std::vector<std::string> changes;
        const std::string shape = TerminalReport::Shape(view.status);
        if (view.hasStatusView && (!seen_.statusView || shape != seen_.statusShape))
            changes.push_back("status \"" + view.status + "\"");
        seen_.statusView = view.hasStatusView;
        seen_.statusShape = shape;

        if (view.introPhase && view.introPhase != seen_.introPhase)
            changes.push_back("intro " + *view.introPhase);
        seen_.introPhase = view.introPhase;
        const bool introPlays =
            view.introPhase &&
            (*view.introPhase == "Playing" || *view.introPhase == "Holding" || *view.introPhase == "Exiting");
        if (introPlays && view.introTime) {
            const float time = *view.introTime, before = seen_.introTime.value_or(time);
            char at[48];
            std::snprintf(at, sizeof at, "intro at %.2f s", double(time));
            const char* moment = nullptr;
            for (const auto& [when, name] : IntroMoments)
                if (before < when && when <= time) moment = name;
            const auto step = [this](float t) { return std::floor(double(t) / options_.introInterval); };
            if (moment)
                changes.push_back(std::string(at) + ": " + moment);
            else if (options_.introInterval > 0 && step(time) > step(before))
                changes.push_back(at);
            seen_.introTime = time;
        }

        if (view.retryOpen != seen_.retryOpen)
            changes.push_back(view.retryOpen ? "retry panel opens" : "retry panel closes");
        seen_.retryOpen = view.retryOpen;

        // The bar by tenths; one that goes back (a new download) starts counting again from there.
        if (view.progress) {
            const int tenth = std::clamp(static_cast<int>(*view.progress * 10 + 1e-4f), 0, 10);
            if (seen_.barTenth && tenth > *seen_.barTenth)
                changes.push_back("bar " + std::to_string(tenth * 10) + "%");
            seen_.barTenth = tenth;
        } else {
            seen_.barTenth.reset();
        }

        for (std::string& change : changes) pendingChanges_.push_back(std::move(change));
        // The panel's fade runs on the frame clock, which lags the run's clock when frames come
        // late: what decides is the alpha the last frame drew.
        if (!view.retryOpen || view.retryFadedIn) TakePendingPicture(engine);
    }

    void TakePendingPicture(const Platform::Engine& engine) {
        if (!pictures_ || pendingChanges_.empty()) return;
        std::string changes;
        for (const std::string& change : pendingChanges_) changes += (changes.empty() ? "" : "; ") + change;
        pendingChanges_.clear();
        pictures_->Take(engine, Caption(changes));
    }

    void Taps(Platform::Engine& engine, const PlayerView& view, double now) {
        const int presses = enter_.TakePresses();
        bool tap = presses > 0;
        if (tap && !view.retryButton) {
            report_.Note(now, "tap", "Enter: there is no retry button to tap now");
            tap = false;
        }
        // The runner's own tap waits for the panel to have faded in too, so that the picture taken
        // before it shows the whole panel however the frames fell.
        if (!tap && options_.tapAfter && view.retryButton && !tappedThisPanel_ && retryOpenedAt_ &&
            now - *retryOpenedAt_ >= *options_.tapAfter && view.retryFadedIn)
            tap = true;
        if (!tap) return;

        TakePendingPicture(engine);
        const Platform::Vector2 point = *view.retryButton;
        const Platform::UserInterface::TapOutcome outcome = Platform::UserInterface::Tap(engine, point);
        char where[64];
        std::snprintf(where, sizeof where, "at (%.0f, %.0f): ", point.x, point.y);
        report_.Note(now, "tap",
                     std::string(where) + (dynamic_cast<Platform::Button*>(outcome.handler)
                                               ? "the retry button took it"
                                               : "something else took it, not the retry button"));
        tappedThisPanel_ = true;
    }

    // Called by the runner's Java restarter, inside a frame.
    bool Restart() {
        if (state_.restarts >= options_.restartLimit) {
            report_.Note(Now(), "restart",
                         "refused: this run has had its limit of restarts (" +
                             std::to_string(options_.restartLimit) + ")");
            return false;
        }
        ++state_.restarts;
        restarting_ = true;
        report_.Note(Now(), "restart", "the app restarts once this frame has ended");
        return true;
    }

    std::string TapHint() const {
        std::string hint = "Enter taps it";
        if (options_.tapAfter) hint += ", or the runner after " + Seconds(*options_.tapAfter);
        return hint;
    }

    std::string Caption(const std::string& text) const {
        std::string when = Seconds(Now());
        if (state_.start > 1) when += " (start " + std::to_string(state_.start) + ")";
        return when + "  " + text;
    }

    const RunnerOptions& options_;
    RunState& state_;
    const RegisterSceneTypes& extraTypes_;
    const std::string driverType_;
    TerminalReport report_;
    LoggedEnds logged_;
    ReportSink sink_;
    std::unique_ptr<ScreenPictures> pictures_;
    EnterKey enter_;
    std::optional<std::string> sceneFailure_;
    bool sceneOpened_ = false;
    bool checkedForDriver_ = false;
    std::string lastStatus_;
    bool restarting_ = false;
    std::optional<double> retryOpenedAt_;  // when the retry panel was first seen open (run time)
    bool tappedThisPanel_ = false;
    // What the pictures have seen so far, to tell what changed.
    struct Seen {
        bool statusView = false;
        std::string statusShape;
        std::optional<std::string> introPhase;
        std::optional<float> introTime;
        bool retryOpen = false;
        std::optional<int> barTenth;
    } seen_;
    std::vector<std::string> pendingChanges_;  // the changes of a picture not taken yet
    std::shared_ptr<const BootStage> stage_;   // the boot driver's, once it is found
    SceneFinds finds_;                         // what the frames report on, found per scene change
    std::optional<double> handedOverAt_;       // when the driver was first seen handed over
};

// Replaces this process with a fresh start of the runner; returns only when that fails.
void ExecAgain(char** argv, const RunState& state, std::ostream& err) {
    ::setenv(ContinuesVariable, state.Next().c_str(), 1);
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) ::execv(self.c_str(), argv);
    err << "quillfen-boot-run: the restart failed: "
        << (error ? error.message() : std::string(std::strerror(errno))) << "\n";
}

}  // namespace

int BootRunMain(int argc, char** argv, std::ostream& out, std::ostream& err,
                const RegisterSceneTypes& extraTypes, const std::string& driverType) {
    RunState state = RunState::Take();
    RunnerOptions options;
    bool help = false;
    std::string error;
    if (!ParseRunnerOptions(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
        err << "quillfen-boot-run: " << error << "\n\n" << RunnerUsage;
        return static_cast<int>(RunnerExit::BadCommandLine);
    }
    if (help) {
        out << RunnerUsage;
        return 0;
    }
    try {
        Platform::Culture::SetName(options.culture);
    } catch (const Platform::Failure& failure) {
        err << "quillfen-boot-run: --culture " << options.culture << ": " << failure.what() << "\n";
        return static_cast<int>(RunnerExit::BadCommandLine);
    }
    std::error_code folderError;
    fs::create_directories(options.dataFolder, folderError);
    if (folderError) {
        err << "quillfen-boot-run: the data folder " << options.dataFolder
            << " cannot be made: " << folderError.message() << "\n";
        return static_cast<int>(RunnerExit::CannotRun);
    }
    Platform::AppFolders::SetContentFolder(fs::absolute(options.contentFolder).lexically_normal().string());
    Platform::AppFolders::SetDataFolder(fs::absolute(options.dataFolder).lexically_normal().string());

    // The app's preferences live in its data folder; the flags write them as the app's settings
    // screen would, before the boot reads them.
    try {
        for (const auto& [key, value] : options.preferences) Platform::Preferences::SetInt(key, value);
    } catch (const Platform::Failure& failure) {
        err << "quillfen-boot-run: the preferences cannot be saved in " << options.dataFolder << ": "
            << failure.what() << "\n";
        return static_cast<int>(RunnerExit::CannotRun);
    }

    if (state.start == 1) {
        out << "quillfen-boot-run: booting " << options.contentFolder << " over the data folder "
            << options.dataFolder << " (screen " << options.screenWidth << "x" << options.screenHeight << ", "
            << Platform::Culture::Name();
        if (!options.caFile.empty() || !options.connectTo.empty())
            out << "; local patch service: CA " << (options.caFile.empty() ? "(system)" : options.caFile)
                << ", " << options.connectTo.size() << " connect-to entries";
        out << ")\n";
    } else {
        out << "quillfen-boot-run: start " << state.start << " of the app, after its restart\n";
    }
    out.flush();

    BootStart start(options, state, out, extraTypes, driverType);
    const std::optional<RunnerExit> end = start.Run();
    const double now = start.Now();
    std::optional<std::string> pictureFailure;
    if (ScreenPictures* pictures = start.Pictures()) pictureFailure = pictures->Finish();
    if (pictureFailure) start.Report().Note(now, "pictures", *pictureFailure);
    if (!end) {
        start.Report().Flush(now);
        out.flush();
        ExecAgain(argv, state, err);
        return static_cast<int>(RunnerExit::CannotRun);
    }
    if (ScreenPictures* pictures = start.Pictures()) {
        try {
            if (auto sheet = pictures->WriteContactSheet())
                start.Report().Note(now, "pictures", "contact sheet " + *sheet);
        } catch (const Platform::Failure& failure) {
            start.Report().Note(now, "pictures", std::string("no contact sheet: ") + failure.what());
        }
    }
    start.Report().Flush(now);
    out << "quillfen-boot-run: exit " << static_cast<int>(*end) << " after " << Seconds(now) << ": "
        << Describe(*end) << "; last status: \"" << start.LastStatus() << "\"\n";
    out.flush();
    return static_cast<int>(*end);
}

}  // namespace Quillfen::Boot::Tools
