// The hot code loader over real patch sets and real modules: base files read through the HTTP
// client, patch files signed at test time and verified on every read, modules loaded by the real
// runtime, and initializers run phase by phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "boot/hot_code_loader.h"
#include "boot/hot_code_loader_testing.h"
#include "patch/patch_records.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_runtime_testing.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/hot_code/test_modules.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/faulty_files.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Platform::LogLevel;
using Testing::EngineFixture;
using Testing::FixtureFile;
using Testing::HotCodeLoaderAccess;
using Testing::ModuleBytes;
using Testing::PatchFixture;
using Testing::TempFolder;
using Testing::WriteFile;
using Strings = std::vector<std::string>;

namespace {

PatchSet::Manifest Manifest(std::int32_t patchId, const Strings& modules, const Strings& metadata) {
    auto manifest = std::make_shared<PatchManifest>();
    manifest->schemaVersion = 1;
    manifest->channel = "internal-alpha";
    manifest->baseVersionCode = 1000;
    manifest->patchId = patchId;
    manifest->hotAssemblies.emplace();
    for (const auto& path : modules) manifest->hotAssemblies->push_back(path);
    manifest->aotMetadata.emplace();
    for (const auto& path : metadata) manifest->aotMetadata->push_back(path);
    return manifest;
}

// A read that ends without calling either of its callbacks.
Platform::Routine EndWithoutReporting() {
    co_return;
}

struct LoadOutcome {
    int failCalls = 0;
    std::string error;
    Strings reads;  // the paths read, in order
};

class HotCodeLoaderTest : public ::testing::Test {
protected:
    HotCodeLoaderTest() {
        HotCodeLoaderAccess::Reset();
        Testing::PatchRuntimeAccess::Reset();
        Platform::AppFolders::SetDataFolder(temp / "data");
        Platform::AppFolders::SetContentFolder(temp / "content");
    }
    ~HotCodeLoaderTest() override {
        HotCodeLoaderAccess::Reset();
        Testing::PatchRuntimeAccess::Reset();
    }

    void WriteBase(const std::string& relative, const std::string& bytes) const {
        WriteFile(temp / ("content/boot/" + relative), bytes);
    }
    // The base alone, its files written into the content folder.
    std::shared_ptr<const PatchSet> BaseSet(const Strings& modules, const Strings& metadata,
                                            const std::vector<FixtureFile>& files) const {
        for (const auto& file : files) WriteBase(file.path, file.bytes);
        return PatchSet::BaseOnly(Manifest(0, modules, metadata));
    }
    // The base plus patch `id`, signed with the development key, written where the store keeps it
    // and opened (signature, policy and file list checked).
    std::shared_ptr<const PatchSet> PatchedSet(std::int32_t id, const Strings& modules,
                                               const Strings& metadata,
                                               const std::vector<FixtureFile>& files) const {
        PatchFixture patch;
        patch.patchId = id;
        patch.hotAssemblies = modules;
        patch.aotMetadata = metadata;
        patch.files = files;
        patch.WriteFolder(PatchStore::DirectoryFor(id));
        Text error;
        auto set = PatchSet::OpenPatch(Manifest(0, {}, {}), id, error);
        EXPECT_TRUE(set) << error.value_or("");
        return set;
    }

    // Runs Load to its end, recording the reads it asks for.
    LoadOutcome Load(const std::shared_ptr<const PatchSet>& set) {
        LoadOutcome outcome;
        auto reader = [set, &outcome](const std::string& relative, std::function<void(std::string)> done,
                                      std::function<void(std::string)> fail) {
            outcome.reads.push_back(relative);
            return set->ReadBytes(relative, std::move(done), std::move(fail));
        };
        auto moduleReader = [set, &outcome](const std::string& relative,
                                            std::function<void(Platform::ModuleFile)> done,
                                            std::function<void(std::string)> fail) {
            outcome.reads.push_back(relative);
            return set->ReadModule(relative, std::move(done), std::move(fail));
        };
        engine.RunToEnd(
            HotCodeLoaderAccess::LoadWith(set, reader, moduleReader, [&outcome](std::string error) {
                ++outcome.failCalls;
                outcome.error = std::move(error);
            }));
        return outcome;
    }

    static Strings LoadedNames() {
        Strings names;
        for (const auto& module : HotCodeLoader::Loaded()) names.push_back(module->Name());
        return names;
    }
    // The lines the test modules' initializers wrote.
    Strings Ran() const {
        Strings ran;
        for (const auto& text : log.Texts(LogLevel::Info))
            if (text.starts_with("[Test] ")) ran.push_back(text.substr(7));
        return ran;
    }

    TempFolder temp;
    EngineFixture engine;
    Platform::LogCapture log;
};

TEST_F(HotCodeLoaderTest, LoadsModulesFromTheBaseAndFromAPatch) {
    const std::string phases = ModuleBytes("qf_phases");
    const std::string api = ModuleBytes("qf_api");
    struct Case {
        std::string what;
        std::int32_t patchId;
        std::string source;
    };
    for (const Case& c : {Case{"base", 0, "base"}, Case{"patch 7", 7, "patch 7"}}) {
        SCOPED_TRACE(c.what);
        HotCodeLoaderAccess::Reset();
        log.Clear();
        // The api module is a base file in both: a patch reads what it does not carry from the base.
        WriteBase("code/api.so", api);
        std::shared_ptr<const PatchSet> set;
        if (c.patchId == 0) {
            set = BaseSet({"code/phases.so", "code/api.so"}, {}, {{"code/phases.so", phases}});
        } else {
            WriteBase("code/phases.so", "the base's own module, which the patch replaces");
            set = PatchedSet(c.patchId, {"code/phases.so", "code/api.so"}, {}, {{"code/phases.so", phases}});
        }
        PatchRuntimeWriter::PublishLoadedSet(set);

        const LoadOutcome outcome = Load(set);
        EXPECT_EQ(outcome.failCalls, 0) << outcome.error;
        EXPECT_EQ(LoadedNames(), (Strings{"Test.Phases", "Test.Api"}));
        EXPECT_EQ(log.Texts(LogLevel::Info), (Strings{"[Patch] Loaded Test.Phases from " + c.source,
                                                      "[Patch] Loaded Test.Api from " + c.source}));

        // The api module reads the boot layer's programming interface from its initializer.
        HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
        EXPECT_EQ(Ran(), (Strings{"Early.WhenModulesLoaded",
                                  "Api sees Test.Phases,Test.Api on patch " + std::to_string(c.patchId)}));
    }
}

TEST_F(HotCodeLoaderTest, MetadataIsHandedOverBeforeTheFirstModuleAndARefusalOnlyWarns) {
    auto set = BaseSet({"code/core.so"}, {"meta/a.meta", "meta/bad.meta", "meta/c.meta"},
                       {{"meta/a.meta", Testing::MetadataBytes("Loader.A", "a")},
                        {"meta/bad.meta", "not metadata"},
                        {"meta/c.meta", Testing::MetadataBytes("Loader.C", "c")},
                        {"code/core.so", ModuleBytes("qf_core")}});
    const LoadOutcome outcome = Load(set);
    EXPECT_EQ(outcome.failCalls, 0) << outcome.error;
    EXPECT_EQ(outcome.reads, (Strings{"meta/a.meta", "meta/bad.meta", "meta/c.meta", "code/core.so"}));
    EXPECT_EQ(log.Entries(),
              (std::vector<Platform::LogEntry>{
                  {LogLevel::Warning, "[Patch] AOT metadata meta/bad.meta not loaded: BadMagic"},
                  {LogLevel::Info, "[Patch] Loaded Test.Core from base"}}));
    // Recorded: the same metadata again is refused as already recorded.
    EXPECT_EQ(
        Platform::MetadataResultName(Platform::LoadSupersetMetadata(Testing::MetadataBytes("Loader.C", "c"))),
        "AlreadyRecorded");
}

TEST_F(HotCodeLoaderTest, EmptyListsLoadNothingAndPhasesStillCountAsRun) {
    const LoadOutcome outcome = Load(BaseSet({}, {}, {}));
    EXPECT_EQ(outcome.failCalls, 0);
    EXPECT_TRUE(outcome.reads.empty());
    EXPECT_TRUE(HotCodeLoader::Loaded().empty());
    HotCodeLoader::RunInitializers(InitializerPhase::Registration);
    EXPECT_EQ(HotCodeLoaderAccess::RanPhases(), std::set<InitializerPhase>{InitializerPhase::Registration});
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(HotCodeLoaderTest, TheFirstFailureEndsTheLoadAndWhatLoadedStays) {
    const std::string phases = ModuleBytes("qf_phases");
    struct Case {
        std::string what;
        Strings modules;
        Strings metadata;
        std::vector<FixtureFile> files;
        std::string error;  // the start of the text handed to fail
        Strings reads;
        Strings loaded;
    };
    const Case cases[] = {
        {"the second of three cannot load",
         {"code/phases.so", "code/unresolved.so", "code/api.so"},
         {},
         {{"code/phases.so", phases},
          {"code/unresolved.so", ModuleBytes("qf_unresolved")},
          {"code/api.so", ModuleBytes("qf_api")}},
         "Cannot load code/unresolved.so: BadModuleFailure undefined symbol: _Z14DefinedNowherev",
         {"code/phases.so", "code/unresolved.so"},
         {"Test.Phases"}},
        {"not a library",
         {"code/phases.so", "code/notes.so"},
         {},
         {{"code/phases.so", phases}, {"code/notes.so", "release notes"}},
         "Cannot load code/notes.so: BadModuleFailure not a shared library",
         {"code/phases.so", "code/notes.so"},
         {"Test.Phases"}},
        {"needs a library outside the modules",
         {"code/outside.so"},
         {},
         {{"code/outside.so", ModuleBytes("qf_outside")}},
         "Cannot load code/outside.so: BadModuleFailure needs libqf_helper.so, which is neither a loaded "
         "module "
         "nor a system library",
         {"code/outside.so"},
         {}},
        {"a missing module file",
         {"code/phases.so", "code/gone.so"},
         {},
         {{"code/phases.so", phases}},
         "Cannot read base file code/gone.so: ",
         {"code/phases.so", "code/gone.so"},
         {"Test.Phases"}},
        {"a missing metadata file",
         {"code/phases.so"},
         {"meta/gone.meta"},
         {{"code/phases.so", phases}},
         "Cannot read base file meta/gone.meta: ",
         {"meta/gone.meta"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HotCodeLoaderAccess::Reset();
        const LoadOutcome outcome = Load(BaseSet(c.modules, c.metadata, c.files));
        EXPECT_EQ(outcome.failCalls, 1);
        EXPECT_TRUE(outcome.error.starts_with(c.error)) << outcome.error;
        EXPECT_EQ(outcome.reads, c.reads);
        EXPECT_EQ(LoadedNames(), c.loaded);
    }
}

TEST_F(HotCodeLoaderTest, AModuleChangedAfterSigningIsNeverHandedToTheRuntime) {
    const std::string phases = ModuleBytes("qf_phases");
    // Still a loadable library of the same size, declaring another name: only the hash tells.
    std::string renamed = phases;
    const std::size_t name = renamed.find(std::string("Test.Phases\0", 12));
    ASSERT_NE(name, std::string::npos);
    renamed[name + 10] = 'z';
    const std::pair<std::string, std::string> changes[] = {
        {"same size, other bytes", renamed},
        {"grown", phases + "more"},
        {"cut short", phases.substr(0, phases.size() - 1)},
    };
    for (std::int32_t id = 3; const auto& [what, onDisk] : changes) {
        SCOPED_TRACE(what);
        auto set = PatchedSet(id, {"code/phases.so"}, {}, {{"code/phases.so", phases}});
        WriteFile(PatchStore::DirectoryFor(id++) + "/code/phases.so", onDisk);

        const auto filesBefore = Testing::CountModuleMemoryFiles().open;
        const LoadOutcome outcome = Load(set);
        EXPECT_EQ(outcome.failCalls, 1);
        EXPECT_EQ(outcome.error, "Integrity check failed for code/phases.so");
        EXPECT_TRUE(HotCodeLoader::Loaded().empty());
        EXPECT_EQ(Testing::CountModuleMemoryFiles().open, filesBefore);
    }
}

TEST_F(HotCodeLoaderTest, APatchModuleIsReadAndCheckedOnAWorkerWhileTheFramesGoOn) {
    auto set = PatchedSet(5, {"code/phases.so"}, {}, {{"code/phases.so", ModuleBytes("qf_phases")}});
    Testing::FaultyFiles files;
    files.Hold("OpenRead", "code/phases.so");
    int failCalls = 0;
    Platform::RoutineHandle load = engine.Start(HotCodeLoader::Load(set, [&](std::string) { ++failCalls; }));
    ASSERT_TRUE(files.WaitUntilHeld());
    // The read waits on its worker; the main thread steps its frames meanwhile.
    engine.StepFrames(5);
    EXPECT_TRUE(load.IsRunning());
    EXPECT_TRUE(HotCodeLoader::Loaded().empty());
    files.LetGo();
    EXPECT_TRUE(engine.StepUntil([&] { return !load.IsRunning(); }));
    EXPECT_EQ(failCalls, 0);
    EXPECT_EQ(LoadedNames(), Strings{"Test.Phases"});
}

TEST_F(HotCodeLoaderTest, APatchModuleThatCannotBeReadFailsWithTheReadsWords) {
    struct Case {
        std::string operation;
        Platform::FailureKind kind;
        std::string error;
    };
    for (std::int32_t id = 6; const Case& c : {Case{"OpenRead", Platform::FailureKind::AccessDenied,
                                                    "Cannot read code/phases.so: AccessDeniedFailure"},
                                               Case{"Read", Platform::FailureKind::InputOutput,
                                                    "Cannot read code/phases.so: InputOutputFailure"}}) {
        SCOPED_TRACE(c.operation);
        HotCodeLoaderAccess::Reset();
        auto set = PatchedSet(id++, {"code/phases.so"}, {}, {{"code/phases.so", ModuleBytes("qf_phases")}});
        Testing::FaultyFiles files;
        files.Fail(c.operation, "code/phases.so", c.kind);
        const LoadOutcome outcome = Load(set);
        EXPECT_EQ(outcome.failCalls, 1);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_TRUE(HotCodeLoader::Loaded().empty());
    }
}

TEST_F(HotCodeLoaderTest, AReadThatReportsNothingFailsInsteadOfReusingThePreviousBytes) {
    auto set =
        BaseSet({"code/phases.so", "code/second.so"}, {}, {{"code/phases.so", ModuleBytes("qf_phases")}});
    auto reader = [set](const std::string& relative, std::function<void(std::string)> done,
                        std::function<void(std::string)> fail) {
        return set->ReadBytes(relative, std::move(done), std::move(fail));
    };
    auto moduleReader = [set](const std::string& relative, std::function<void(Platform::ModuleFile)> done,
                              std::function<void(std::string)> fail) -> Platform::Routine {
        if (relative == "code/second.so") return EndWithoutReporting();
        return set->ReadModule(relative, std::move(done), std::move(fail));
    };
    int failCalls = 0;
    std::string error;
    engine.RunToEnd(HotCodeLoaderAccess::LoadWith(set, reader, moduleReader, [&](std::string text) {
        ++failCalls;
        error = std::move(text);
    }));
    EXPECT_EQ(failCalls, 1);
    EXPECT_EQ(error, "Cannot read code/second.so: the read ended without its content or an error");
    EXPECT_EQ(LoadedNames(), Strings{"Test.Phases"});
}

TEST_F(HotCodeLoaderTest, InitializersRunPhaseByPhaseInModuleTypeAndFunctionOrder) {
    auto set = BaseSet(
        {"code/phases.so", "code/partial.so"}, {},
        {{"code/phases.so", ModuleBytes("qf_phases")}, {"code/partial.so", ModuleBytes("qf_partial")}});
    ASSERT_EQ(Load(set).failCalls, 0);
    log.Clear();

    // Public and non-public alike; parameterised, instance, unmarked and other-phase functions are
    // passed over; the base type's initializer runs once, through the base; the type that failed to
    // load is skipped and the ones around it run.
    HotCodeLoader::RunInitializers(InitializerPhase::Registration);
    EXPECT_EQ(Ran(), (Strings{"Early.RegisterPublic", "Early.RegisterHidden", "Early.Nested.Register",
                              "Base.Register", "Derived.Register", "Partial.Before", "Partial.After"}));
    log.Clear();
    HotCodeLoader::RunInitializers(InitializerPhase::Registration);  // once per process
    HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
    EXPECT_EQ(Ran(), Strings{"Early.WhenModulesLoaded"});

    // Each raising initializer is logged at exception level as its own fault, and the next one runs.
    log.Clear();
    HotCodeLoader::RunInitializers(InitializerPhase::BeforeContent);
    EXPECT_EQ(log.Entries(), (std::vector<Platform::LogEntry>{
                                 {LogLevel::Exception, "std::runtime_error: content went missing"},
                                 {LogLevel::Exception, "(anonymous namespace)::SetupError: own fault"},
                                 {LogLevel::Exception, "int"},
                                 {LogLevel::Info, "[Test] Throwing.AfterThrows"}}));

    log.Clear();
    HotCodeLoader::RunInitializers(InitializerPhase::BeforeEntryScene);
    EXPECT_TRUE(log.Entries().empty());
    HotCodeLoader::RunInitializers(InitializerPhase::EntrySceneLoaded);  // the marker without a phase
    EXPECT_EQ(Ran(), Strings{"Early.WithoutPhase"});
}

TEST_F(HotCodeLoaderTest, APhaseThatRanNeverRunsAgainForModulesLoadedLater) {
    HotCodeLoader::RunInitializers(InitializerPhase::Registration);  // nothing loaded yet
    const auto& view = HotCodeLoader::Loaded();                      // taken before the load
    ASSERT_EQ(Load(BaseSet({"code/phases.so"}, {}, {{"code/phases.so", ModuleBytes("qf_phases")}})).failCalls,
              0);
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view[0]->Name(), "Test.Phases");

    HotCodeLoader::RunInitializers(InitializerPhase::Registration);
    EXPECT_TRUE(Ran().empty());
    HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
    EXPECT_EQ(Ran(), Strings{"Early.WhenModulesLoaded"});
}

TEST_F(HotCodeLoaderTest, AFaultOutsideTheInitializersReachesTheCallerAndThePhaseStaysRun) {
    ASSERT_EQ(
        Load(BaseSet({"code/uncallable.so"}, {}, {{"code/uncallable.so", ModuleBytes("qf_uncallable")}}))
            .failCalls,
        0);
    EXPECT_THROW(HotCodeLoader::RunInitializers(InitializerPhase::Registration),
                 Platform::InvalidOperationFailure);
    EXPECT_TRUE(HotCodeLoaderAccess::RanPhases().contains(InitializerPhase::Registration));
    EXPECT_NO_THROW(HotCodeLoader::RunInitializers(InitializerPhase::Registration));
}

TEST_F(HotCodeLoaderTest, AResetClearsTheListsOnlyAndADifferentModuleIsTheOneLoaded) {
    ASSERT_EQ(Load(BaseSet({"code/phases.so"}, {}, {{"code/phases.so", ModuleBytes("qf_phases")}})).failCalls,
              0);
    HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
    const auto filesBefore = Testing::CountModuleMemoryFiles().open;

    HotCodeLoaderAccess::Reset();
    EXPECT_EQ(Testing::CountModuleMemoryFiles().open, filesBefore);  // nothing closed or unloaded
    log.Clear();
    // The same path now holds another module: the new one is loaded, not the old one again.
    ASSERT_EQ(Load(BaseSet({"code/phases.so"}, {}, {{"code/phases.so", ModuleBytes("qf_api")}})).failCalls,
              0);
    EXPECT_EQ(LoadedNames(), Strings{"Test.Api"});
    HotCodeLoader::RunInitializers(InitializerPhase::ModulesLoaded);
    EXPECT_EQ(Ran(), Strings{"Api sees Test.Api on patch 0"});
}

TEST(HotCodeLoaderNames, AssemblyNameOf) {
    const std::pair<std::string, std::string> cases[] = {
        {"code/Game.dll.bytes", "Game"},
        {"Game.bytes", "Game"},
        {"a/b/Game.dll", "Game"},
        {"Game.DLL.BYTES", "Game.DLL.BYTES"},
        {"Game.bytes.dll", "Game.bytes"},
        {"c:\\code\\Game.dll", "c:\\code\\Game"},
        {"code/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(HotCodeLoaderAccess::AssemblyNameOf(path), name) << path;
}

// Which modules the process has loaded decides what a module may need, so each order runs in a fresh
// process of its own.
class HotCodeLoaderDependencyTest : public HotCodeLoaderTest {
protected:
    // Loads the modules in `order` in this (fresh) process and gives what happened, one line each.
    Strings LoadInOrder(const Strings& order) {
        std::vector<FixtureFile> files = {{"code/core.so", ModuleBytes("qf_core")},
                                          {"code/needs_core.so", ModuleBytes("qf_needs_core")}};
        const LoadOutcome outcome = Load(BaseSet(order, {}, files));
        Strings lines = LoadedNames();
        if (outcome.failCalls) lines.push_back("fail: " + outcome.error);
        if (!outcome.failCalls) {
            HotCodeLoader::RunInitializers(InitializerPhase::Registration);
            for (const auto& ran : Ran()) lines.push_back("ran: " + ran);
        }
        return lines;
    }

    void ExpectInFreshProcess(const Strings& order, const Strings& expected) {
        // A fresh process of the test binary for each order (a plain fork would lack the client's
        // transfer thread). Under an emulator the binary cannot start itself again: native only.
        if (std::getenv("QUILLFEN_UNDER_EMULATOR"))
            GTEST_SKIP() << "needs a fresh start of the test binary, which the emulator cannot make";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const Strings lines = LoadInOrder(order);
                for (const auto& line : lines) std::cerr << line << "\n";
                std::_Exit(lines == expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
};

TEST_F(HotCodeLoaderDependencyTest, AModuleLoadsAfterTheModuleItNeeds) {
    ExpectInFreshProcess({"code/core.so", "code/needs_core.so"},
                         {"Test.Core", "Test.NeedsCore", "ran: Core ready", "ran: NeedsCore sees 42"});
}

TEST_F(HotCodeLoaderDependencyTest, AModuleListedBeforeTheModuleItNeedsIsRefused) {
    ExpectInFreshProcess(
        {"code/needs_core.so", "code/core.so"},
        {"fail: Cannot load code/needs_core.so: BadModuleFailure needs libqf_core.so, which is "
         "neither a loaded module nor a system library"});
}

}  // namespace
