// The hot code loader: brings the game's code into the process. Load reads every supplementary
// metadata file and then every hot code module of the set that boots and hands them to the hot-update
// runtime (platform/system/hot_code.h); RunInitializers calls the modules' load-time initializers of one
// phase; Loaded gives the hot-loaded game the modules loaded so far.
//
// The boot driver calls Load once per boot, then the phases Registration, ModulesLoaded,
// BeforeContent, BeforeEntryScene, and EntrySceneLoaded once the entry scene has loaded.
//
// Process-wide state, kept for the life of the process: the loaded modules (appended to only, the
// list itself never replaced) and the phases that have been asked to run. Modules stay loaded.
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/routine.h"
#include "platform/system/hot_code.h"

namespace Quillfen::Boot {

class PatchSet;

namespace Testing {
struct HotCodeLoaderAccess;
}

// The load phase a load-time initializer is marked with; the numbers are part of the interface with
// the modules, whose markers carry them (sdk/quillfen/module.h).
enum class InitializerPhase : std::int32_t {
    EntrySceneLoaded = 0,
    BeforeEntryScene = 1,
    ModulesLoaded = 2,
    BeforeContent = 3,
    Registration = 4,
};

class HotCodeLoader {
public:
    HotCodeLoader() = delete;

    using LoadFailed = std::function<void(std::string error)>;
    using ModuleList = std::vector<std::shared_ptr<const Platform::HotModule>>;

    // Loads the set's metadata files and then its modules, in manifest order, waiting only on the
    // file reads (a module's read, check and placing in its memory file run on a worker; the main
    // thread opens it in the frame that sees the worker done). `fail` is called at most once, with the first
    // failure's text, and the routine then ends; a routine that ends without calling it read every file,
    // loaded every module and either recorded or logged (as refused) every metadata file.
    static Platform::Routine Load(std::shared_ptr<const PatchSet> set, LoadFailed fail);

    // Runs the load-time initializers of `phase`, at most once per process: in module load order,
    // then type order, then function order. An initializer that raises is logged at exception level
    // and the next one runs; any other fault reaches the caller, and the phase counts as run.
    static void RunInitializers(InitializerPhase phase);

    // The modules loaded so far, in load order: the list itself, so a view taken earlier shows the
    // modules loaded later.
    static const ModuleList& Loaded() { return LoadedList(); }

private:
    friend struct Testing::HotCodeLoaderAccess;

    using BytesDone = std::function<void(std::string bytes)>;
    using ModuleDone = std::function<void(Platform::ModuleFile file)>;
    // One file read as PatchSet::ReadBytes does it, and one module as PatchSet::ReadModule does it
    // (the tests put broken reads in their place).
    using FileReader =
        std::function<Platform::Routine(const std::string& relative, BytesDone done, LoadFailed fail)>;
    using ModuleReader =
        std::function<Platform::Routine(const std::string& relative, ModuleDone done, LoadFailed fail)>;

    static Platform::Routine LoadWith(std::shared_ptr<const PatchSet> set, FileReader read,
                                      ModuleReader readModule, LoadFailed fail);

    // The module name a file path suggests: the file name, without ".bytes" and then ".dll" (exact
    // case; "\" is no separator). Nothing calls it.
    static std::string AssemblyNameOf(std::string_view path);

    // Made empty at first use, never replaced.
    static ModuleList& LoadedList();
    static std::set<InitializerPhase>& RanPhases();
};

}  // namespace Quillfen::Boot
