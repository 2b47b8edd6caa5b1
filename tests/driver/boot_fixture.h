// A whole boot on one machine, for the boot driver's tests: the app's content folder with a base
// manifest, the game module (modules/game.cpp) and a built-in catalog whose bundle holds the entry
// scene; a data folder for the patch store; the loopback HTTPS server as status service and file
// host; the boot scene (the status view's scene plus the driver) built in the engine; and a recorder
// that writes, frame by frame and at every log line, what the player sees and what is logged.
//
// With an intro, the trace also says "intro released", "intro still" (holding, or playing at
// its still time or later) and "intro finished" when it gets there.
//
// The trace: "status: <text> @ <bar>" when the status line or bar changes (runs of download lines
// become one "download" entry, their texts kept in Downloads()), "panel: <title> | <message>" and
// "panel closed" when the retry panel opens and closes, "boot scene gone" once the hand-over has
// destroyed it, and the log lines as "<I|W|E|X>: <text>" with the temporary folder shown as <temp>.
//
// Real time stands still (the downloader's stall guard never fires); frames have a fixed delta.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot_loader.h"
#include "build_settings.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/frame_pump.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillfen::Boot::Testing {

// The size of the game module's file.
std::int64_t GameModuleSize();

// The trace's lines as the driver tests compare them.
using Strings = std::vector<std::string>;

inline const std::string Preparing0 = "status: Preparando o jogo... @ 0";
inline const std::string Preparing1 = "status: Preparando o jogo... @ 1";
inline const std::string Checking = "status: Verificando atualização... @ 0";
inline const std::string UpdateFailed = "status: Não foi possível atualizar @ 0";

// What every boot that reaches the hand-over logs and shows from the module load on.
inline Strings HandOver(const std::string& source) {
    return {"I: [Patch] Loaded Test.Game from " + source,
            "I: [Game] Registration",
            "I: [Game] ModulesLoaded",
            "I: [Game] BeforeContent",
            "I: [Patch] Sync-capable content providers installed: 2",
            "I: [Game] BeforeEntryScene",
            "boot scene gone",
            "I: [Game] EntrySceneLoaded"};
}

inline Strings Join(Strings head, const Strings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class BootFixture : public ::testing::Test {
protected:
    BootFixture();
    ~BootFixture() override;

    static constexpr std::int64_t VersionCode = 1000;
    static const std::string ModulePath;  // "code/Game.so", in the base and in patches

    // The base content: "boot/base.json" (written as given, or the usual manifest), the module, and
    // the built-in catalog with the entry scene (left out with `entryScene` false).
    void WriteBase(std::optional<std::string> manifest = std::nullopt, bool entryScene = true);
    // "patches/state.json" as the store keeps it.
    void WriteState(std::int32_t active, std::int32_t pending, std::int32_t attempts = 0);
    // A signed patch that carries the module (and `extra` files), as a store's folder or an offer.
    PatchFixture Patch(std::int32_t patchId, std::vector<FixtureFile> extra = {}) const;
    // Status answers: nothing offered, or the patch with its files served.
    void ServeUpToDate();
    void ServeOffer(const PatchFixture& patch, bool serveFiles = true);
    void ServeFiles(const PatchFixture& patch);

    // Builds the boot scene (its driver without a view when `withView` is false, with a whole intro
    // when `withIntro`); the driver starts in the next frame.
    void OpenBootScene(bool withView = true, bool withIntro = false);
    // The intro of the scene, or none.
    BootIntro* Intro() const { return intro_.Get(); }
    // One frame of `frameDelta`, then the screen is sampled.
    void Step();
    // The frame clock's step. A test that must see a network event before the intro reaches a pose
    // sets it to 0 meanwhile: the request takes real time, which no frame count bounds.
    float frameDelta = FrameDelta;
    // Steps frames until `done` holds (checked before each frame); fails the test after 30 s.
    bool RunUntil(const std::function<bool()>& done);
    // Steps until the driver's stage is `stage` (the record outlives the driver).
    bool RunUntilStage(BootStage stage);
    // A tap at the retry button's place on the screen.
    void Tap();

    BootStage Stage() const { return *stage_; }
    const std::vector<std::string>& Trace() const { return trace_; }
    const std::vector<std::string>& Downloads() const { return downloads_; }
    // Every download line reads "Baixando atualização... d / t MB", d rising and t the MiB of
    // `totalBytes` with one decimal in the current culture, at a bar whose fraction d's rounding
    // allows.
    void ExpectDownloadLines(std::int64_t totalBytes) const;
    bool BootSceneExists() const { return driver_.Exists(); }

    // The content system, its scopes and the redirect are process-wide: each test starts afresh.
    ContentStateReset contentReset;
    TempFolder temp;
    TestAuthority authority;
    LoopbackServer server{authority, {StatusHost(), QUILLFEN_ALLOWED_HOST_1}};
    std::string caFile;
    std::unique_ptr<Platform::HttpClient> client;
    std::unique_ptr<Platform::ScopedHttpClient> useClient;
    Platform::Engine engine;
    ManualRealTime clock{engine, 100};
    Platform::LoadedScene bootScene;

private:
    class Recorder;
    void Sample();
    void SampleScreen();
    void Record(std::string entry);
    std::string Clean(std::string text) const;

    std::unique_ptr<Recorder> recorder_;
    Platform::Handle<BootLoader> driver_;
    std::shared_ptr<void> introScene_;
    Platform::Handle<BootIntro> intro_;
    bool introReleased_ = false;
    bool introStill_ = false;
    bool introFinished_ = false;
    std::shared_ptr<const BootStage> stage_ = std::make_shared<const BootStage>(BootStage::Booting);
    std::vector<std::string> trace_;
    std::vector<std::string> downloads_;
    std::vector<float> downloadValues_;
    std::string lastScreen_;
    bool panelOpen_ = false;
    bool inDownload_ = false;
    bool sceneGone_ = false;
};

}  // namespace Quillfen::Boot::Testing
