// Boot benchmark: a whole boot of the sample game with no update, from the start of the process to the
// loaded entry scene, in the headless engine's real-time loop at 60 fps, with and without the intro.
//
//   quillfen-boot-bench --service PROGRAM [--runs N]
//
// It starts the local patch service (PROGRAM) over an empty published folder, so every status
// request is answered with no offer, boots once to settle the data folder, and then starts itself
// anew for each sample (a fresh process, as a tap on the app icon gives), alternating the sample
// game's boot scene with one whose intro is taken out. Per variant it reports the median and the
// worst of:
// - frames: the frames the boot spent until the entry scene had loaded, against the frames that
//   the rules make it wait (each wait of one frame counted: with the intro its three start frames,
//   its time line to its end at 60 fps and the frame of the entry scene's load; without it the
//   frames of the base manifest's read, the status request and the entry scene's load);
// - the longest main-thread step: the longest frame step of the engine (every routine, pump and
//   per-frame call of that frame, the boot layer's and the engine's);
// - the whole time from the process's start (taken by the parent just before it starts the sample)
//   to the entry scene.
// It never fails on a target.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "boot/boot_loader.h"
#include "boot/boot_view.h"
#include "intro/boot_intro.h"
#include "intro/boot_season_art.h"
#include "platform/engine/audio.h"
#include "platform/engine/engine.h"
#include "platform/engine/materials.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene_format.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"

extern char** environ;

namespace {

using namespace Quillfen::Boot;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int FramesPerSecond = 60;
const std::string Scene = "scenes/BootScene.json";
const std::string SceneWithoutIntro = "scenes/BootSceneWithoutIntro.json";

// The frames the rules make a boot wait, each wait of one frame counted.
int FramesTheRulesNeed(bool intro) {
    // The base manifest's read, the status request, the entry scene's load: each completes in a
    // later frame than the one that started it.
    if (!intro) return 3;
    // The intro starts after three frames of at most 0.1 s, plays to its end, and the entry scene
    // loads in the frame after.
    return 3 + static_cast<int>(std::ceil(BootIntro::EndAt * FramesPerSecond)) + 1;
}

template <class T>
T* FindBelow(const Platform::SceneObject& object) {
    if (T* found = object.FindComponent<T>()) return found;
    for (const Platform::SceneObject* child : object.Children())
        if (T* found = FindBelow<T>(*child)) return found;
    return nullptr;
}

// One sample, in this fresh process: prints "frames longest-ms whole-ms".
int Sample(const std::string& content, const std::string& data, const std::string& scene,
           const std::string& caFile, const std::vector<std::string>& connectTo, long long startedAt) {
    Platform::AppFolders::SetContentFolder(content);
    Platform::AppFolders::SetDataFolder(data);
    // Off, so that the seasonal art does not ask the launcher alias (no Android side here).
    Platform::Preferences::SetInt(BootSeasonArt::LoadingPref, 0);
    Platform::HttpClientSettings settings;
    settings.caFile = caFile;
    settings.connectTo = connectTo;
    Platform::HttpClient client(settings);
    Platform::ScopedHttpClient clientScope(client);
    Platform::Engine engine;
    engine.AddFramePump([] { Platform::Http().Poll(); });
    Platform::SceneTypes& types = Platform::SceneTypes::Shared();
    Platform::RegisterMaterialReferences(types);
    Platform::RegisterSoundTypes(types);
    BootView::RegisterSceneType(types);
    BootIntro::RegisterSceneType(types);
    BootSeasonArt::RegisterSceneType(types);
    BootLoader::RegisterSceneType(types);

    std::string failure;
    engine.StartRoutine(Platform::OpenSceneFromAppContent(
        engine, scene, [](Platform::LoadedScene) {},
        [&failure](std::string error) { failure = std::move(error); }));
    std::shared_ptr<const BootStage> stage;
    std::uint64_t frames = 0;
    const bool ended = engine.RunUntil(
        [&] {
            if (!failure.empty()) return true;
            if (!stage)
                for (const Platform::SceneObject* root : engine.RootObjects())
                    if (const BootLoader* driver = FindBelow<BootLoader>(*root))
                        stage = driver->StageRecord();
            if (stage && *stage != BootStage::Booting && *stage != BootStage::HandingOver) {
                frames = engine.FrameCount();
                return true;
            }
            return false;
        },
        FramesPerSecond);
    const auto now = Clock::now().time_since_epoch().count();
    if (!ended || !failure.empty() || !stage || *stage != BootStage::HandedOver) {
        std::fprintf(stderr, "the boot did not reach the entry scene: %s\n", failure.c_str());
        return 1;
    }
    std::printf("%llu %.3f %.3f\n", static_cast<unsigned long long>(frames),
                std::chrono::duration<double, std::milli>(engine.StepTimes().longest).count(),
                (now - startedAt) / 1e6);
    return 0;
}

std::string Run(const std::vector<std::string>& line, const std::string& output) {
    std::vector<std::string> copy = line;
    std::vector<char*> argv;
    for (std::string& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        Bench::Fail("cannot start " + line[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Bench::Fail("a sample failed: " + line[0]);
    std::ifstream input(output);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

struct Figures {
    std::vector<double> frames, longest, whole;
};

void Report(const char* name, const Figures& f, int needed) {
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf(
        "%-17s frames %.0f (worst %.0f) of %d the rules need; longest main-thread step %.2f ms "
        "(worst %.2f ms); whole %.0f ms (worst %.0f ms)\n",
        name, Bench::Median(f.frames), worst(f.frames), needed, Bench::Median(f.longest), worst(f.longest),
        Bench::Median(f.whole), worst(f.whole));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--sample") {
        // --sample CONTENT DATA SCENE CA STARTED CONNECT...
        if (args.size() < 6) return 2;
        return Sample(args[1], args[2], args[3], args[4],
                      std::vector<std::string>(args.begin() + 6, args.end()), std::atoll(args[5].c_str()));
    }
    std::string service;
    int runs = 10;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--service" && i + 1 < args.size())
            service = args[++i];
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, std::atoi(args[++i].c_str()));
        else
            Bench::Fail("usage: quillfen-boot-bench --service PROGRAM [--runs N]");
    }
    if (service.empty()) Bench::Fail("--service names the local patch service's program");

    const std::string work = Bench::NewWorkFolder("quillfen-boot-bench");
    const std::string content = work + "/content", data = work + "/data";
    fs::copy(QUILLFEN_SAMPLE_CONTENT, content, fs::copy_options::recursive);
    // The same scene without the intro: its components taken out, and the driver's reference to it.
    {
        std::ifstream input(content + "/" + Scene);
        nlohmann::ordered_json scene = nlohmann::ordered_json::parse(input);
        for (auto& object : scene["objects"]) {
            if (!object.contains("components")) continue;
            auto& components = object["components"];
            components.erase(std::remove_if(components.begin(), components.end(),
                                            [](const auto& c) { return c.value("type", "") == "BootIntro"; }),
                             components.end());
            for (auto& component : components)
                if (component.value("type", "") == "BootLoader" && component.contains("fields"))
                    component["fields"].erase("intro");
        }
        std::ofstream(content + "/" + SceneWithoutIntro) << scene.dump();
    }

    fs::create_directories(work + "/published");
    pid_t servicePid = -1;
    {
        std::vector<std::string> line = {service,         "--published", work + "/published", "--cert-dir",
                                         work + "/certs", "--port-file", work + "/port"};
        std::vector<char*> argv2;
        for (std::string& a : line) argv2.push_back(a.data());
        argv2.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (work + "/service.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&servicePid, argv2[0], &actions, nullptr, argv2.data(), environ) != 0)
            Bench::Fail("cannot start the patch service");
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 2000 && !fs::exists(work + "/port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(work + "/port")) Bench::Fail("the patch service did not start");
    }
    std::vector<std::string> connectTo;
    {
        std::ifstream input(work + "/service.out");
        for (std::string line; std::getline(input, line);)
            if (line.starts_with("connect-to ")) connectTo.push_back(line.substr(11));
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto sample = [&](const std::string& scene) {
        std::vector<std::string> line = {self,
                                         "--sample",
                                         content,
                                         data,
                                         scene,
                                         work + "/certs/ca.pem",
                                         std::to_string(Clock::now().time_since_epoch().count())};
        line.insert(line.end(), connectTo.begin(), connectTo.end());
        std::istringstream figures(Run(line, work + "/sample.out"));
        double frames = 0, longest = 0, whole = 0;
        figures >> frames >> longest >> whole;
        return std::vector<double>{frames, longest, whole};
    };
    sample(SceneWithoutIntro);  // settles the data folder: the state of the base, confirmed
    Figures with, without;
    for (int run = 0; run < runs; ++run) {
        for (auto [scene, figures] : {std::pair{Scene, &with}, std::pair{SceneWithoutIntro, &without}}) {
            const std::vector<double> f = sample(scene);
            figures->frames.push_back(f[0]);
            figures->longest.push_back(f[1]);
            figures->whole.push_back(f[2]);
        }
    }
    ::kill(servicePid, SIGTERM);
    ::waitpid(servicePid, nullptr, 0);
    std::printf("boot with no update, %d runs each, at %d fps\n", runs, FramesPerSecond);
    Report("with the intro", with, FramesTheRulesNeed(true));
    Report("without the intro", without, FramesTheRulesNeed(false));
    fs::remove_all(work);
    return 0;
}
