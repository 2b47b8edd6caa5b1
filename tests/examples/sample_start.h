// What the sample content's tests share: where the build put the sample game, one app start in a
// child process of its own, the local patch service started the way a runner starts it, and the boot
// steps that lie between the patch set and the game (the game's module, its Registration initializers,
// the content catalog and the entry scene).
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
#include <zip.h>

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

#include "boot/content_catalog.h"
#include "boot/hot_code_loader.h"
#include "patch/patch_set.h"
#include "platform/asset_types.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/scene_format.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Quillfen::Boot::Testing {

namespace Sample {

inline const std::string Content = QUILLFEN_SAMPLE_CONTENT;
inline const std::string Published = QUILLFEN_SAMPLE_PUBLISHED;
inline constexpr std::int64_t VersionCode = QUILLFEN_SAMPLE_VERSION_CODE;
inline const std::string ModulePath = "code/Sample.Game.so";
inline const std::string MetadataPath = "code/Sample.Core.meta";

// Whether the content system reads scenes from bundles yet: the entry scene's bundle and every
// catalog that lists it need the asset type "Scene".
inline bool ScenesInBundles() {
    const Platform::AssetType* scene = Platform::AssetTypes::Find("Scene");
    return scene && scene->CanDecode();
}

// One entry of a zip file (a content bundle), read with libzip.
inline std::string ZipEntry(const std::string& path, const std::string& name) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("cannot open " + path);
    zip_stat_t stat;
    zip_file_t* file = zip_stat(zip, name.c_str(), 0, &stat) == 0 ? zip_fopen(zip, name.c_str(), 0) : nullptr;
    std::string bytes(file ? stat.size : 0, '\0');
    const bool read =
        file && zip_fread(file, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size());
    if (file) zip_fclose(file);
    zip_discard(zip);
    if (!read) throw std::runtime_error("cannot read " + name + " from " + path);
    return bytes;
}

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

// The boot steps from the loaded set to the entry scene, as the boot driver takes them: the set's
// metadata and modules, the Registration phase (where the game registers its scene types), the
// content catalog (only once scenes come from bundles), and the entry scene built from its bundle
// with the shared scene types. Gives the loader's failure text, or none.
inline std::optional<std::string> LoadGame(EngineFixture& engine,
                                           const std::shared_ptr<const PatchSet>& set) {
    auto error = std::make_shared<std::optional<std::string>>();
    engine.RunToEnd(HotCodeLoader::Load(set, [error](std::string text) { *error = std::move(text); }));
    return *error;
}

inline std::optional<std::string> PrepareContent(EngineFixture& engine,
                                                 const std::shared_ptr<const PatchSet>& set) {
    auto error = std::make_shared<std::optional<std::string>>();
    engine.RunToEnd(ContentCatalog::Prepare(set, [error](std::string text) { *error = std::move(text); }));
    return *error;
}

// Builds "LoadingScene" as its bundle packs it (the scene and the files it names).
inline Platform::LoadedScene BuildEntryScene(Platform::Engine& engine) {
    const std::string bundle = Content + "/aa/loading_scene.bundle";
    auto document = Platform::SceneDocument::Parse(ZipEntry(bundle, "LoadingScene.json"));
    Platform::InMemorySceneAssets assets(engine);
    for (const std::string& path : Platform::SceneFilesNeeded(*document))
        assets.AddFile(path, ZipEntry(bundle, path));
    return Platform::BuildScene(engine, *document, assets);
}

}  // namespace Sample

}  // namespace Quillfen::Boot::Testing
