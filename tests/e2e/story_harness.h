// What the stories across app starts share: the sample game's content, a folder of published patches
// that the story fills (and may add to while it runs), the local patch service as a child process
// over it with faults switched through its control file, and starts of the headless runner, each a
// child process of its own on the one data folder of the story. A story reads what the player would:
// the runner's exit code and terminal lines, the data folder it leaves, and the service's request
// log, which tells what each start fetched.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "platform/core/sha256.h"
#include "tests/runner/runner_process.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Quillfen::Boot::Testing::Stories {

namespace fs = std::filesystem;

inline const std::string SampleContent = QUILLFEN_SAMPLE_CONTENT;
inline const std::string SamplePublished = QUILLFEN_SAMPLE_PUBLISHED;
inline const std::string SigningKey = QUILLFEN_SAMPLE_SIGNING_KEY;
inline constexpr std::int64_t VersionCode = QUILLFEN_SAMPLE_VERSION_CODE;
inline const std::string Channel = "internal-alpha";
inline const std::string ModulePath = "code/Sample.Game.so";
inline const std::string MetadataPath = "code/Sample.Core.meta";

// The runner's exit codes that the stories meet.
enum Exit : int { Booted = 0, InstallIncomplete = 3, BootFailed = 4, TimeLimit = 6 };

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    return lines;
}

// Runs a program to its end; its exit code, or -1.
inline int RunProgram(std::vector<std::string> line, const std::string& output) {
    std::vector<char*> argv;
    for (std::string& argument : line) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Publishes the files under `content` as patch `patchId` of the sample game into `published`, signed
// with the development key, with the sample's module (and its metadata from the base) as hot code.
inline void Publish(const std::string& content, std::int32_t patchId, const std::string& published,
                    bool withCatalog) {
    std::vector<std::string> line = {
        QUILLFEN_PUBLISH_PATCH,
        "--content",
        content,
        "--patch-id",
        std::to_string(patchId),
        "--version-code",
        std::to_string(VersionCode),
        "--channel",
        Channel,
        "--key",
        SigningKey,
        "--base-url",
        "https://" QUILLFEN_ALLOWED_HOST_1 "/patches/" + std::to_string(patchId) + "/",
        "--base-manifest",
        SampleContent + "/boot/base.json",
        "--hot-assembly",
        ModulePath,
        "--aot-metadata",
        MetadataPath,
        "--out",
        published};
    if (withCatalog) line.insert(line.end(), {"--catalog", "aa/catalog.json"});
    const std::string output = published + "/.publish-" + std::to_string(patchId) + ".txt";
    ASSERT_EQ(RunProgram(line, output), 0) << ReadWhole(output);
}

// The local patch service over a published folder, on a port of its own; stopped with SIGTERM when it
// goes. Faults are switched while it runs through its control file.
class Service {
public:
    Service(std::string published, std::string work)
        : published_(std::move(published)), work_(std::move(work)) {
        fs::create_directories(work_);
        SetFaults({});
        std::vector<std::string> line = {
            QUILLFEN_PATCH_SERVICE,  "--published", published_,        "--cert-dir",
            work_ + "/certs",        "--port-file", work_ + "/port",   "--log",
            work_ + "/requests.log", "--control",   work_ + "/control"};
        std::vector<char*> argv;
        for (std::string& argument : line) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (work_ + "/service.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (work_ + "/service.err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(pid_, 0) << "the patch service did not start";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && !fs::exists(work_ + "/port")) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "the patch service ended: " << ReadWhole(work_ + "/service.err");
            } else if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the patch service did not report its port";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const std::string& entry : LinesOf(ReadWhole(work_ + "/service.out")))
            if (entry.starts_with("connect-to ")) connectTo_.push_back(entry.substr(11));
        EXPECT_EQ(connectTo_.size(), 3u) << ReadWhole(work_ + "/service.out");
    }
    ~Service() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Replaces the faults in force ("TARGET=MODE" lines): written whole and renamed into place, as the
    // service reads the file again at every request.
    void SetFaults(const std::vector<std::string>& faults) {
        std::string text;
        for (const std::string& fault : faults) text += fault + "\n";
        WriteFile(work_ + "/control.tmp", text);
        fs::rename(work_ + "/control.tmp", work_ + "/control");
    }

    // The runner's flags that reach this service.
    std::vector<std::string> ClientFlags() const {
        std::vector<std::string> flags = {"--ca-file", work_ + "/certs/ca.pem"};
        for (const std::string& entry : connectTo_) flags.insert(flags.end(), {"--connect-to", entry});
        return flags;
    }

    // Every request so far, one "METHOD URL STATUS[ fault:MODE]" line each.
    std::vector<std::string> Requests() const { return LinesOf(ReadWhole(work_ + "/requests.log")); }

    // The paths of the files of patch `patchId` fetched in the requests from `first` on.
    static std::vector<std::string> Fetched(const std::vector<std::string>& requests, std::int32_t patchId,
                                            std::size_t first = 0) {
        const std::string prefix =
            "GET https://" QUILLFEN_ALLOWED_HOST_1 "/patches/" + std::to_string(patchId) + "/";
        std::vector<std::string> paths;
        for (std::size_t i = first; i < requests.size(); ++i)
            if (requests[i].starts_with(prefix))
                paths.push_back(
                    requests[i].substr(prefix.size(), requests[i].find(' ', prefix.size()) - prefix.size()));
        return paths;
    }

private:
    std::string published_;
    std::string work_;
    pid_t pid_ = -1;
    std::vector<std::string> connectTo_;
};

// One finished start of the runner: its exit code and what it printed.
struct StartResult {
    int exit = -1;
    std::string output;
    std::size_t firstRequest = 0;  // the service's first request line of this start

    bool Printed(const std::string& text) const { return output.find(text) != std::string::npos; }
    // A terminal line of this kind ("status", "log", "warning", "error", "retry", ...) holding `text`.
    bool HasLine(const std::string& kind, const std::string& text) const {
        for (const std::string& line : LinesOf(output)) {
            const std::size_t at = line.find(" s  ");
            if (at == std::string::npos) continue;
            const std::string rest = line.substr(at + 4);
            if (rest.starts_with(kind + " ") && rest.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

inline std::string Describe(const StartResult& start) {
    return "exit " + std::to_string(start.exit) + ", output:\n" + start.output;
}

// A story: its data folder, its published folder, its service, and the starts of the app.
class Story {
public:
    explicit Story(std::string data = "") : data_(data.empty() ? temp_ / "data" : std::move(data)) {
        fs::create_directories(published_);
    }

    const std::string& Data() const { return data_; }
    const std::string& Published() const { return published_; }
    std::string Temp(const std::string& relative) const { return temp_ / relative; }

    // Copies one of the sample patches (its story folder and id) into the published folder.
    void PublishSample(const std::string& sampleStory, std::int32_t patchId) {
        const std::string id = std::to_string(patchId);
        fs::copy(SamplePublished + "/" + sampleStory + "/" + id, published_ + "/." + id,
                 fs::copy_options::recursive);
        fs::rename(published_ + "/." + id, published_ + "/" + id);
    }

    Service& StartService() {
        service_ = std::make_unique<Service>(published_, temp_ / "service");
        return *service_;
    }
    Service& TheService() { return *service_; }

    // The runner's command line for one start on the story's data folder.
    std::vector<std::string> RunnerArguments(const std::vector<std::string>& flags) const {
        std::vector<std::string> arguments = {"--content", content_, "--data", data_};
        if (service_)
            for (const std::string& flag : service_->ClientFlags()) arguments.push_back(flag);
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        // A start ends where the player would have to act again: a refused restart (the story starts
        // the app itself), and a time limit that only a boot gone wrong reaches.
        const auto given = [&](const std::string& flag) {
            return std::find(flags.begin(), flags.end(), flag) != flags.end();
        };
        if (!given("--restarts")) arguments.insert(arguments.end(), {"--restarts", "0"});
        if (!given("--time-limit")) arguments.insert(arguments.end(), {"--time-limit", "90"});
        return arguments;
    }

    // A start of the app that the story drives itself (taps, kills); the process is killed when the
    // object goes.
    std::unique_ptr<RunnerProcess> Launch(const std::vector<std::string>& flags = {}) {
        const std::string out = temp_ / ("start-" + std::to_string(++starts_) + ".out");
        firstRequest_ = service_ ? service_->Requests().size() : 0;
        return std::make_unique<RunnerProcess>(QUILLFEN_BOOT_RUN, RunnerArguments(flags), out,
                                               temp_ / ("start-" + std::to_string(starts_) + ".err"));
    }
    StartResult Finish(RunnerProcess& runner) {
        StartResult result;
        result.exit = runner.Wait(std::chrono::seconds(150));
        result.output = runner.Output() + runner.Errors();
        result.firstRequest = firstRequest_;
        return result;
    }
    // A whole start, from the tap on the icon to the end of its boot.
    StartResult Boot(const std::vector<std::string>& flags = {}) {
        auto runner = Launch(flags);
        return Finish(*runner);
    }
    // The files of patch `patchId` that the last start fetched.
    std::vector<std::string> FetchedByLastStart(std::int32_t patchId) const {
        return Service::Fetched(service_->Requests(), patchId, firstRequest_);
    }

    void UseContent(std::string content) { content_ = std::move(content); }
    // Another device (a fresh install): later starts use `data`.
    void UseData(std::string data) { data_ = std::move(data); }

private:
    TempFolder temp_;
    std::string data_;
    std::string published_ = temp_ / "published";
    std::string content_ = SampleContent;
    std::unique_ptr<Service> service_;
    int starts_ = 0;
    std::size_t firstRequest_ = 0;
};

// "patches/state.json" of a data folder as JSON; none when it is missing or does not parse.
inline std::optional<nlohmann::json> ReadState(const std::string& data) {
    const std::string path = data + "/patches/state.json";
    if (!fs::is_regular_file(path)) return std::nullopt;
    const nlohmann::json state = nlohmann::json::parse(ReadWhole(path), nullptr, false);
    if (state.is_discarded() || !state.is_object()) return std::nullopt;
    return state;
}

inline std::vector<std::int32_t> Rejected(const nlohmann::json& state) {
    if (!state.contains("rejectedPatchIds") || !state["rejectedPatchIds"].is_array()) return {};
    return state["rejectedPatchIds"].get<std::vector<std::int32_t>>();
}

// The files of a published patch: path, size and SHA-256 (lower-case hex) from its manifest.
struct PublishedFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};
inline std::vector<PublishedFile> PublishedFiles(const std::string& published, std::int32_t patchId) {
    const auto manifest =
        nlohmann::json::parse(ReadWhole(published + "/" + std::to_string(patchId) + "/manifest.json"));
    std::vector<PublishedFile> files;
    for (const auto& file : manifest["files"]) files.push_back({file["path"], file["size"], file["sha256"]});
    return files;
}

// The files of the patch that lie in its folder of the data folder whole: listed size and digest.
inline std::set<std::string> IntactInPlace(const std::string& data, std::int32_t patchId,
                                           const std::vector<PublishedFile>& files) {
    std::set<std::string> intact;
    for (const PublishedFile& file : files) {
        const std::string path = data + "/patches/" + std::to_string(patchId) + "/" + file.path;
        std::error_code error;
        if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != file.size) continue;
        if (Platform::LowerHex(Platform::Sha256(ReadWhole(path))) == file.sha256) intact.insert(file.path);
    }
    return intact;
}

// A real small file system for the data folder: a tmpfs of `kibibytes` mounted over `folder` in a
// mount namespace of this test process's own (unshare -m; the tests run as root). The runner children
// inherit the namespace, so every start sees the same small disk, and nothing of it reaches the
// machine: the namespace ends with the test's process.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, int kibibytes) : folder_(folder) {
        fs::create_directories(folder);
        if (::unshare(CLONE_NEWNS) != 0) {
            ADD_FAILURE() << "unshare(CLONE_NEWNS): " << std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ADD_FAILURE() << "making the mounts private: " << std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        EXPECT_TRUE(mounted_) << "mounting a tmpfs on " << folder << ": " << std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

    // Fills what is left of the disk with one file, until the file system says it is full.
    void Fill() {
        const int fd = ::open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const int full = errno;
        ::close(fd);
        EXPECT_EQ(full, ENOSPC);
    }
    // Gives the space back.
    void Free() { fs::remove(FillerPath()); }
    // Makes the disk larger, keeping what is on it.
    void Grow(int kibibytes) {
        const std::string options = "size=" + std::to_string(kibibytes) + "k";
        EXPECT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, options.c_str()), 0)
            << std::strerror(errno);
    }

private:
    std::string FillerPath() const { return folder_ + "/filler"; }
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace Quillfen::Boot::Testing::Stories
