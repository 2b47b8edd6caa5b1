// What the sample content's tests share: where the build put the sample game, one app start in a
// child process of its own, the local patch service started the way a runner starts it, and a whole
// start of the sample app: the boot scene opened from the content, its boot driver run frame by frame
// to its end (the entry scene, or the failure screen), the log kept.
//
// A start runs in a child process because a process keeps what a start leaves: hot code modules stay
// loaded, each load phase runs once, and the game's scene types stay registered. So each start, as on
// a phone, begins in a process that has done nothing yet.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boot/boot_loader.h"
#include "boot/boot_scene_types.h"
#include "platform/engine/engine.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene_format.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/frame_pump.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Quillfen::Boot::Testing {

namespace Sample {

inline const std::string Content = QUILLFEN_SAMPLE_CONTENT;
inline const std::string Published = QUILLFEN_SAMPLE_PUBLISHED;
inline constexpr std::int64_t VersionCode = QUILLFEN_SAMPLE_VERSION_CODE;
inline const std::string ModulePath = "code/Sample.Game.so";
inline const std::string MetadataPath = "code/Sample.Core.meta";

// Runs `start` in a child process; the test fails when the child reports a failure (its messages
// are printed by the child itself) or does not end normally.
inline void InChildProcess(const std::function<void()>& start) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
        start();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the start in the child process failed (its report is above)";
}

// The local patch service's executable over one folder of published patches, stopped with SIGTERM
// when it goes. Settings() are the client settings a runner derives from what the service reports:
// its CA file and the connect-to lines it prints once its port file is there.
class PatchService {
public:
    PatchService(const std::string& published, const std::string& work) : work_(work) {
        std::vector<std::string> line = {QUILLFEN_PATCH_SERVICE, "--published",   published,
                                         "--cert-dir",           work + "/certs", "--port-file",
                                         work + "/port",         "--log",         work + "/requests.log"};
        std::vector<char*> argv;
        for (std::string& argument : line) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (work + "/service.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (work + "/service.err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PatchService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the patch service did not end";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(work_ + "/service.err");
    }

    // Waits for the port file; none (and a test failure) when the service ends or does not report.
    std::optional<Platform::HttpClientSettings> Settings() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(work_ + "/port")) {
            int status = 0;
            if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "the patch service ended: " << ReadFile(work_ + "/service.err");
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the patch service did not report its port";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Platform::HttpClientSettings settings;
        settings.caFile = work_ + "/certs/ca.pem";
        for (const std::string& line : Lines(work_ + "/service.out"))
            if (line.starts_with("connect-to ")) settings.connectTo.push_back(line.substr(11));
        return settings;
    }
    std::vector<std::string> Requests() const { return Lines(work_ + "/requests.log"); }

private:
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream input(path);
        for (std::string line; std::getline(input, line);) lines.push_back(line);
        return lines;
    }
    std::string work_;
    pid_t pid_ = -1;
};

// The first object named `name` below `object` (itself included), or none.
inline Platform::SceneObject* FindObject(Platform::SceneObject& object, const std::string& name) {
    if (object.Name() == name) return &object;
    for (Platform::SceneObject* child : object.Children())
        if (Platform::SceneObject* found = FindObject(*child, name)) return found;
    return nullptr;
}

// One start of the sample app over its content and a data folder, with the patch service over
// `published` as the status service and file hosts. Real time stands still; frames have a fixed delta.
class AppStart {
public:
    AppStart(const TempFolder& temp, const std::string& published)
        : service_(published, temp.Path()), settings_(service_.Settings()) {
        Platform::AppFolders::SetContentFolder(Content);
        Platform::AppFolders::SetDataFolder(temp / "data");
        // The seasonal art's decision, made by the preference: no Android side to ask here.
        Platform::Preferences::SetInt("season.christmas.loading", 0);
        RegisterBootSceneTypes(Platform::SceneTypes::Shared());
        if (settings_) {
            engine_.emplace(*settings_);
            engine_->Engine().SetScreenSize(1080, 1920);
            clock_.emplace(engine_->Engine(), 100);
        }
    }

    // Opens the boot scene and runs frames until its driver has ended, and a few more for the game's
    // first frames; gives the stage the driver ended at. `Booting` when the start could not run.
    BootStage Run() {
        if (!engine_) return BootStage::Booting;
        auto scene = std::make_shared<std::optional<Platform::LoadedScene>>();
        auto failure = std::make_shared<std::string>();
        engine_->RunToEnd(Platform::OpenSceneFromAppContent(
            engine_->Engine(), "scenes/BootScene.json",
            [scene](Platform::LoadedScene opened) { *scene = std::move(opened); },
            [failure](std::string why) { *failure = std::move(why); }));
        if (!*scene) {
            ADD_FAILURE() << "the boot scene did not open: " << *failure;
            return BootStage::Booting;
        }
        BootLoader* driver = (*scene)->Find<BootLoader>("Boot");
        if (!driver) {
            ADD_FAILURE() << "the boot scene has no boot driver";
            return BootStage::Booting;
        }
        std::shared_ptr<const BootStage> stage = driver->StageRecord();
        engine_->StepUntil([&] { return *stage != BootStage::Booting && *stage != BootStage::HandingOver; });
        engine_->StepFrames(3);
        return *stage;
    }

    // The game's own log lines and the boot layer's lines on the boot's end, in order.
    std::vector<std::string> GameLines() const {
        std::vector<std::string> lines;
        for (const Platform::LogEntry& entry : log_.Entries())
            if (entry.text.starts_with("[Game]") || entry.text.starts_with("[Patch] Boot "))
                lines.push_back(entry.text);
        return lines;
    }
    // Faults the intro or an initializer caught, and errors other than the boot's failure line.
    std::vector<std::string> Faults() const {
        std::vector<std::string> faults;
        for (const Platform::LogEntry& entry : log_.Entries())
            if (entry.level == Platform::LogLevel::Exception ||
                (entry.level == Platform::LogLevel::Error &&
                 !entry.text.starts_with("[Patch] Boot failed: ")))
                faults.push_back(entry.text);
        return faults;
    }
    // An object of the open scene by name, or none.
    Platform::SceneObject* Find(const std::string& name) const {
        for (Platform::SceneObject* root : engine_->Engine().RootObjects())
            if (Platform::SceneObject* found = FindObject(*root, name)) return found;
        return nullptr;
    }
    std::vector<std::string> Requests() const { return service_.Requests(); }

private:
    Platform::LogCapture log_;
    ContentStateReset content_;
    PatchService service_;
    std::optional<Platform::HttpClientSettings> settings_;
    mutable std::optional<EngineFixture> engine_;
    std::optional<ManualRealTime> clock_;
};

}  // namespace Sample

}  // namespace Quillfen::Boot::Testing
