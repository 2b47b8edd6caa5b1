/*
 * Stages a boot inside a temporary folder and turns what happens on the screen and in the log into
 * one ordered list of strings. Tests first write the content and choose the server's answers, then
 * open the scene and step frames. Each step, and each log line through the recorder, leads to
 * Sample, which compares the scene with the last values seen and records only changes. The flags
 * behind those comparisons belong to one fixture object, so a fixture follows a single boot scene.
 */
#include "tests/driver/boot_fixture.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "boot/boot_loader_testing.h"
#include "boot/boot_view.h"
#include "boot/hot_code_loader_testing.h"
#include "intro/boot_intro.h"
#include "patch/patch_runtime_testing.h"
#include "patch/patch_store.h"
#include "platform/engine/culture.h"
#include "platform/engine/ui.h"
#include "platform/system/app_folders.h"
#include "tests/intro/intro_scene.h"
#include "tests/support/boot_view_scene.h"

namespace Quillfen::Boot::Testing {

using namespace std::chrono_literals;

const std::string BootFixture::ModulePath = "code/Game.so";

namespace {

std::string ModuleBytes() {
    return ReadFile(QUILLFEN_DRIVER_GAME_MODULE);
}

std::string StatusPathOnServer() {
    return StatusPath();
}

const char* const EntrySceneText = R"({"format": 1, "objects": [{"id": "entry", "components": []}]})";

// The registry of the boot scene: the user-interface types, the view, the intro and the driver.
Platform::SceneTypes& BootSceneTypes() {
    // Built on first use and never deleted, so the registry stays valid until the process ends,
    // whatever the order of static destruction.
    static Platform::SceneTypes* types = [] {
        auto* made = new Platform::SceneTypes();
        BootView::RegisterSceneType(*made);
        BootIntro::RegisterSceneType(*made);
        BootLoader::RegisterSceneType(*made);
        return made;
    }();
    return *types;
}

// Only an exact 0 or 1 prints without decimals: 0.5 gives "0.500" and 0.9999 gives "1.000", so a
// trace can tell a full bar from a nearly full one.
std::string Fraction(float value) {
    if (value == 0.0f) return "0";
    if (value == 1.0f) return "1";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

// Writes every log line into the trace as it happens, after sampling the screen, so that the trace
// keeps the order of what was shown and what was logged.
class BootFixture::Recorder : public Platform::LogSink {
public:
    // Installing the sink returns the one it replaces, which the destructor puts back. fixture_ is
    // declared first and so is already set when the sink goes live.
    explicit Recorder(BootFixture& fixture) : fixture_(fixture), previous_(Platform::Log::SetSink(this)) {}
    ~Recorder() override { Platform::Log::SetSink(previous_); }
    void Write(Platform::LogLevel level, std::string_view text) override {
        // The level's numeric value is the index, so these letters must keep the order of the
        // enum.
        static constexpr const char* Levels[] = {"I", "W", "E", "X"};
        fixture_.Sample();
        fixture_.Record(std::string(Levels[static_cast<int>(level)]) + ": " +
                        fixture_.Clean(std::string(text)));
    }

private:
    BootFixture& fixture_;
    Platform::LogSink* previous_;
};

BootFixture::BootFixture() {
    PatchRuntimeAccess::Reset();
    HotCodeLoaderAccess::Reset();
    Platform::Culture::SetName("pt-BR");
    Platform::AppFolders::SetContentFolder(temp / "content");
    Platform::AppFolders::SetDataFolder(temp / "data");
    // The certificate must be on disk before the client below is built with its path.
    authority.WriteCertificate(temp / "ca.pem");
    caFile = temp / "ca.pem";
    client = std::make_unique<Platform::HttpClient>(Platform::HttpClientSettings{caFile, server.ConnectTo()});
    useClient = std::make_unique<Platform::ScopedHttpClient>(*client);
    engine.AddFramePump([] { Platform::Http().Poll(); });
    // Installed last, so log lines from the setup above stay out of the trace.
    recorder_ = std::make_unique<Recorder>(*this);
}

BootFixture::~BootFixture() {
    // The recorder goes first because it writes into this fixture. It is declared before trace_
    // and the handles, so left to member destruction it would outlive them, and a late log line
    // would reach destroyed members.
    recorder_.reset();
    PatchRuntimeAccess::Reset();
    HotCodeLoaderAccess::Reset();
    Platform::Culture::SetName(std::nullopt);
}

void BootFixture::WriteBase(std::optional<std::string> manifest, bool entryScene) {
    // The 1000 in the usual manifest is VersionCode written out, and WriteState and Patch use the
    // constant; the two must change together.
    WriteFile(temp / "content/boot/base.json",
              manifest.value_or(R"({"schemaVersion":1,"channel":"internal-alpha","baseVersionCode":1000,)"
                                R"("patchId":0,"createdAtUtc":"2024-01-01T00:00:00Z","hotAssemblies":[")" +
                                ModulePath + R"("],"aotMetadata":[],"catalog":"","files":[]})"));
    WriteFile(temp / ("content/boot/" + ModulePath), ModuleBytes());

    BundleSpec bundle;
    if (entryScene)
        bundle.assets.push_back({{"LoadingScene", "Scene", "scenes/loading.json", EntrySceneText}, {}});
    bundle.Text("Readme", "the base bundle");
    bundle.Write(temp / "content/aa/base.bundle");
    // The checksum is taken from the written file, so the bundle must be on disk by now. Without
    // the entry scene, both the asset and its location are left out, and the load then fails at
    // the catalog lookup.
    std::vector<CatalogLocation> locations = {BundleLocation("base.bundle", "{ContentFolder}/aa/base.bundle",
                                                             FileCrc32(temp / "content/aa/base.bundle"))};
    if (entryScene)
        locations.push_back(AssetLocation("LoadingScene", "LoadingScene", "Scene", "base.bundle"));
    WriteFile(temp / "content/aa/catalog.json", CatalogJson(locations));
}

void BootFixture::WriteState(std::int32_t active, std::int32_t pending, std::int32_t attempts) {
    WriteFile(temp / "data/patches/state.json",
              "{\"schema\":1,\"baseVersionCode\":" + std::to_string(VersionCode) +
                  ",\"activePatchId\":" + std::to_string(active) +
                  ",\"previousPatchId\":0,\"pendingPatchId\":" + std::to_string(pending) +
                  ",\"bootAttempts\":" + std::to_string(attempts) + ",\"rejectedPatchIds\":[]}");
}

// The module is the first file in every patch, so a patch without extras has exactly
// GameModuleSize() bytes to download.
PatchFixture BootFixture::Patch(std::int32_t patchId, std::vector<FixtureFile> extra) const {
    PatchFixture patch;
    patch.patchId = patchId;
    patch.baseVersionCode = VersionCode;
    patch.hotAssemblies = {ModulePath};
    patch.files.push_back({ModulePath, ModuleBytes()});
    for (FixtureFile& file : extra) patch.files.push_back(std::move(file));
    return patch;
}

void BootFixture::ServeUpToDate() {
    server.Serve(StatusPathOnServer(), R"({"result":{}})", "application/json");
}

void BootFixture::ServeOffer(const PatchFixture& patch, bool serveFiles) {
    server.Serve(StatusPathOnServer(), patch.StatusResponseJson(), "application/json");
    if (serveFiles) ServeFiles(patch);
}

void BootFixture::ServeFiles(const PatchFixture& patch) {
    // Patch 7's module, for example, is served at "/patches/7/code/Game.so".
    for (const FixtureFile& file : patch.files)
        server.Serve("/patches/" + std::to_string(patch.patchId) + "/" + file.path, file.bytes);
}

void BootFixture::OpenBootScene(bool withView, bool withIntro) {
    // The handle only observes the intro; introScene_ is what keeps its scene alive for the rest
    // of the test.
    if (withIntro) {
        auto intro = std::make_shared<IntroScene>(engine);
        intro_ = Platform::Handle<BootIntro>(intro->Intro());
        introScene_ = intro;
    }
    nlohmann::json scene = nlohmann::json::parse(BootViewSceneText());
    nlohmann::json driver = nlohmann::json::parse(R"({"id": "driver", "components": [{"type": "BootLoader",
        "fields": {"view": {"$ref": "component", "object": "view"}}}]})");
    // Erasing the field leaves the view itself in the scene, so the status line can still be
    // sampled while the driver has no reference to it.
    if (!withView) driver["components"][0]["fields"].erase("view");
    scene["objects"].push_back(driver);
    Platform::InMemorySceneAssets assets(engine);
    bootScene = Platform::BuildScene(engine, scene.dump(), assets, BootSceneTypes());
    BootLoader* loader = bootScene.Find<BootLoader>("driver");
    // A failed assertion leaves only this method, not the test that called it.
    ASSERT_NE(loader, nullptr);
    driver_ = Platform::Handle<BootLoader>(*loader);
    // The intro is attached after the build but before any frame runs, so the driver has it when
    // it starts.
    if (BootIntro* intro = intro_.Get()) BootLoaderAccess::SetIntro(*loader, *intro);
    stage_ = loader->StageRecord();
    // Records the opening screen before the first frame, which is why traces begin with the
    // "Preparando o jogo..." line.
    Sample();
}

void BootFixture::Step() {
    engine.StepFrame(frameDelta);
    Sample();
}

// The limit is measured in real time, not on the engine's clock, so it also holds while frameDelta
// is 0. A timeout adds a non-fatal failure and returns false; callers wrap the call in ASSERT_TRUE
// to stop there.
bool BootFixture::RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out; the stage is " << static_cast<int>(Stage());
            return false;
        }
        Step();
        // Gives the server and worker threads real time to progress between frames.
        std::this_thread::sleep_for(200us);
    }
    return true;
}

bool BootFixture::RunUntilStage(BootStage stage) {
    return RunUntil([this, stage] { return Stage() == stage; });
}

// Neither steps nor samples, so the effect of a tap reaches the trace with a later Step or log
// line.
void BootFixture::Tap() {
    Platform::SceneObject* button = bootScene.Find("button");
    ASSERT_NE(button, nullptr);
    Platform::UserInterface::Tap(engine, ScreenCentre(*button));
}

void BootFixture::Sample() {
    // With the driver destroyed there is nothing left to sample, so this comes before any look at
    // the screen or the intro.
    if (!driver_.Exists()) {
        if (!sceneGone_ && !bootScene.Roots().empty()) Record("boot scene gone");
        sceneGone_ = true;
        return;
    }
    // The screen comes before the intro, so when both change in one sample the screen's lines
    // stand first: a panel that opens as the intro ends is traced above "intro finished".
    SampleScreen();
    if (BootIntro* intro = intro_.Get()) {
        if (!introReleased_ && intro->*BootIntroAccess::released) {
            introReleased_ = true;
            Record("intro released");
        }
        const BootIntro::Phase phase = intro->*BootIntroAccess::phase;
        if (!introStill_ &&
            (phase == BootIntro::Phase::Holding ||
             (phase == BootIntro::Phase::Playing && intro->*BootIntroAccess::time >= BootIntro::StillAt))) {
            introStill_ = true;
            Record("intro still");
        }
        if (!introFinished_ && intro->IsFinished()) {
            introFinished_ = true;
            Record("intro finished");
        }
    }
}

void BootFixture::SampleScreen() {
    auto* status = bootScene.Find<Platform::TextElement>("status");
    auto* bar = bootScene.Find<Platform::Slider>("bar");
    Platform::SceneObject* panel = bootScene.Find("panel");
    // A scene that lacks one of these elements adds no screen lines.
    if (!status || !bar || !panel) return;

    const bool open = panel->ActiveSetting();
    // Title and message are read only at the moment of opening; a change of text while the panel
    // stays open is not recorded.
    if (open != panelOpen_) {
        panelOpen_ = open;
        if (open)
            Record("panel: " + bootScene.Find<Platform::TextElement>("title")->Text() + " | " +
                   bootScene.Find<Platform::TextElement>("message")->Text());
        else
            Record("panel closed");
    }

    const std::string screen = "status: " + status->Text() + " @ " + Fraction(bar->Value());
    // Compares with the previous screen only, so a line that returns after another one is recorded
    // again.
    if (screen == lastScreen_) return;
    lastScreen_ = screen;
    // How many progress lines appear depends on transfer speed, so they are kept out of the trace.
    // Text and bar value are pushed together, and ExpectDownloadLines pairs them by index.
    if (status->Text().starts_with("Baixando atualização... ")) {
        downloads_.push_back(status->Text());
        downloadValues_.push_back(bar->Value());
        if (!inDownload_) Record("download");
        inDownload_ = true;
        return;
    }
    // Any other status line ends the run, so a second download gets its own "download" entry.
    inDownload_ = false;
    Record(screen);
}

void BootFixture::Record(std::string entry) {
    trace_.push_back(std::move(entry));
}

std::string BootFixture::Clean(std::string text) const {
    // Replaces every occurrence. The loop ends because the replacement does not contain the
    // folder's path, which must not be empty, as an empty string is found at once every time.
    for (std::size_t at; (at = text.find(temp.Path())) != std::string::npos;)
        text.replace(at, temp.Path().size(), "<temp>");
    return text;
}

void BootFixture::ExpectDownloadLines(std::int64_t totalBytes) const {
    ASSERT_FALSE(downloads_.empty());
    constexpr double MiB = 1048576.0;
    // Formatted in the pt-BR culture that the constructor sets: 1572864 bytes give "1,5". The
    // pattern below relies on that decimal comma.
    const std::string total = Platform::FormatComposite("{0:0.0}", totalBytes / MiB);
    const std::regex line("Baixando atualização\\.\\.\\. (\\d+),(\\d) / (\\d+,\\d) MB");
    // Starts below zero so that a first line of "0,0" passes. Equal neighbours pass too, since
    // small steps can round to the same tenth.
    double previous = -1;
    for (std::size_t i = 0; i < downloads_.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(downloads_[i], parts, line)) << downloads_[i];
        EXPECT_EQ(parts[3].str(), total) << downloads_[i];
        const double done = std::stod(parts[1].str() + "." + parts[2].str());
        EXPECT_GE(done, previous) << downloads_[i];
        previous = done;
        // An empty download must show a full bar, and skipping the rest avoids dividing by zero.
        if (totalBytes < 1) {
            EXPECT_EQ(downloadValues_[i], 1.0f) << downloads_[i];
            continue;
        }
        // The text shows the done MiB rounded to a tenth; the bar is the exact share.
        EXPECT_GE(downloadValues_[i], std::max(0.0, (done - 0.05) * MiB / totalBytes) - 1e-6)
            << downloads_[i];
        // With a total of 2 MiB and "1,0" shown, the true amount lies between 0.95 and 1.05 MiB,
        // so the bar may read from 0.475 to 0.525. The clamps keep the limits within 0 and 1, and
        // 1e-6 absorbs float rounding.
        EXPECT_LE(downloadValues_[i], std::min(1.0, (done + 0.05) * MiB / totalBytes) + 1e-6)
            << downloads_[i];
    }
}

std::int64_t GameModuleSize() {
    return static_cast<std::int64_t>(ModuleBytes().size());
}

}  // namespace Quillfen::Boot::Testing
