// The boot driver: the boot scene's component that takes the game from the base manifest shipped with
// the app to the entry scene. When it starts, its routine (RunBoot) walks the boot road in order:
//   1. "Preparando o jogo..." at 0; the base manifest is read (PatchSet::LoadBase);
//   2. an unusable base manifest ends the road on "Instalação incompleta. Reinstale o jogo.": no
//      store is opened, nothing is published, no check runs and no attempt is counted;
//   3. the store is opened and published with the base manifest, the failed-boot recovery runs, and
//      the loading set is opened (the first opening) and published;
//   4. the update check runs as a routine of its own beside the driver's, polled in the same step
//      and then once per frame; a running download shows its line and releases the intro; a failed
//      check lets the intro finish and waits on the retry panel, then checks again, without limit;
//   5. the loading set is opened again (a patch staged just now boots now) and published, the boot
//      attempt is counted, "Preparando o jogo..." shows at 1 when any check of this run began a
//      download, else at 0, and the intro's still pose is awaited;
//   6. the hot code is loaded, the initializer phases Registration, ModulesLoaded and BeforeContent
//      run, the content catalog is prepared, and BeforeEntryScene runs;
//   7. the intro is let finish, the hand-over is marked and the entry scene is loaded by its key;
//      once it has loaded, the EntrySceneLoaded initializers run.
// Hot code or content that cannot be loaded ends in the boot-failure screen, whose tap asks the
// Android side to restart the app; when that is refused, "Feche e abra o jogo novamente." stays and
// later taps do nothing.
//
// Faults: a fault that escapes an operation the road calls (a state file that cannot be saved on a
// full disk, an initializer phase that cannot run, a nested routine that ends by a fault instead of
// reporting) would otherwise end the routine and leave the player on a frozen status line with no
// way out. It is logged at exception level and ends in the boot-failure screen, whose text names it.
//
// Lifetimes: the update check and the entry scene's completion outlive steps of the road (the scene
// change destroys this component while the entry scene loads). Their callbacks hold records they share
// by ownership, never the component, so nothing they write is gone when they run.
//
// It is the only writer of PatchRuntime's published values and the only caller of MarkBootHandoff.
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "patch/boot_config.h"
#include "patch/patch_records.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"

namespace Quillfen::Boot {

namespace Platform {
class SceneTypes;
}

namespace Testing {
struct BootLoaderAccess;
}

class BootView;
class BootIntro;
class PatchDownloader;
class PatchSet;
class PatchStore;

// Where the boot has got to, for whoever runs the boot scene (the headless runner) and cannot see the
// screen. The stages marked "ends" are final.
enum class BootStage : std::int32_t {
    Booting,            // on the boot road (reading, checking, retry waits, loading code and content)
    ViewMissing,        // ends: the scene gave the driver no status view; the road never started
    InstallIncomplete,  // ends: the base manifest is unusable; "Instalação incompleta. Reinstale o jogo."
    BootFailed,         // the boot failed: the failure panel shows once the intro has finished
    RestartRequested,   // ends: after the tap, the Android side accepted the restart
    RestartFailed,      // ends: the restart was refused; "Feche e abra o jogo novamente." stays
    HandingOver,        // the entry scene is loading; the scene change destroys the driver
    HandedOver,         // ends: the entry scene loaded (its EntrySceneLoaded initializers run next)
    EntrySceneFailed,   // ends: the entry scene did not load (logged; nothing else happens)
};

class BootLoader final : public Platform::Component {
public:
    BootLoader() = default;

    // Where this driver's boot has got to, and the same as a record that outlives the component (the
    // hand-over destroys it while the entry scene loads; the record still sees the end).
    BootStage Stage() const { return *stage_; }
    std::shared_ptr<const BootStage> StageRecord() const { return stage_; }

    // Registers the driver as the scene component type "BootLoader" with its fields "view" (the
    // BootView, required) and "intro" (the BootIntro, may be left out).
    static void RegisterSceneType(Platform::SceneTypes& types);

protected:
    void OnStart() override;

private:
    friend struct Testing::BootLoaderAccess;
    using Manifest = std::shared_ptr<const PatchManifest>;

    // What one update check reported; made afresh for every check and shared by its callbacks, so
    // that neither the display nor the result of one check leaks into the next.
    struct CheckRecord {
        std::shared_ptr<PatchDownloader> downloader;
        PatchCheckResult result = PatchCheckResult::Failed;
        Text message;
        bool finished = false;
    };

    // The boot routine: the road, and the boot-failure screen when the road ends in one.
    Platform::Routine RunBoot();
    // Steps 1 to 7 of the road; leaves in `failure` the text of a boot failure.
    Platform::Routine Road(std::shared_ptr<Text> failure);
    // The set to boot: the store's loading patch, discarding each one that cannot be opened, down
    // to the base alone. Never none.
    static std::shared_ptr<const PatchSet> OpenLoadingSet(const Manifest& baseManifest, PatchStore& store);
    Platform::Routine FailBoot(std::string error);
    Platform::Routine FinishIntro();
    void ReleaseIntro();
    static Platform::Routine LoadEntryScene(std::shared_ptr<BootStage> stage);

    // The status line and bar, when the view is still there.
    void ShowStatus(const std::string& message, float value);
    void ShowDownload(const PatchDownloader& downloader);
    BootIntro* Intro() const;

    // Scene fields.
    Platform::Handle<BootView> view_;
    Platform::Handle<BootIntro> intro_;

    std::shared_ptr<BootStage> stage_ = std::make_shared<BootStage>(BootStage::Booting);
};

}  // namespace Quillfen::Boot
