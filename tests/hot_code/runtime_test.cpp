// The hot-update runtime on real shared libraries built by CMake (tests/hot_code/modules): loading
// from bytes and files through sealed memory files (or the fallback without them), the module's description
// from its table, invocation with wrapped faults, the libraries a module may need, refusals, and
// supplementary metadata.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/sha256.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "platform/system/hot_code.h"
#include "platform/system/hot_code_testing.h"
#include "platform/system/log.h"
#include "tests/hot_code/test_modules.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Platform::FailureKind;
using Platform::FunctionVisibility;
using Platform::HotFunction;
using Platform::HotModule;
using Platform::LoadModuleFromBytes;
using Testing::ModuleBytes;

namespace {

const HotFunction& FunctionOf(const HotModule& module, const std::string& type, const std::string& name) {
    for (const auto& entry : module.Types())
        if (entry && entry->Name() == type)
            for (const auto& function : entry->Functions())
                if (function.Name() == name) return function;
    throw std::runtime_error("no function " + type + "." + name);
}

// The failure a load of `bytes` raises, as "<kind> <message>"; "loaded" when it loads. Loaded both
// ways, from the bytes and from a module file made of them, which must agree.
std::string LoadOutcome(const std::string& bytes) {
    std::string outcomes[2];
    for (int way = 0; way < 2; ++way) {
        try {
            if (way == 0)
                LoadModuleFromBytes(bytes);
            else
                Platform::LoadModule(Platform::ModuleFile::FromBytes(bytes));
            outcomes[way] = "loaded";
        } catch (const Platform::Failure& failure) {
            outcomes[way] = std::string(failure.KindText()) + " " + failure.what();
        }
    }
    if (outcomes[0] != outcomes[1]) return "from bytes: " + outcomes[0] + "; from a file: " + outcomes[1];
    return outcomes[0];
}

// A stream over a file that has no descriptor to give, so every byte goes through Read.
class ReadOnlyThroughRead : public Platform::InputStream {
public:
    explicit ReadOnlyThroughRead(const std::string& path) : inner_(Platform::RealFiles().OpenRead(path)) {}
    std::size_t Read(char* buffer, std::size_t size) override { return inner_->Read(buffer, size); }

private:
    std::unique_ptr<Platform::InputStream> inner_;
};

// The files of this process that the fallback made: unlinked files named for modules in `folder`,
// and whether each is open read-only.
struct FolderFiles {
    int open = 0;
    int readOnly = 0;
};
FolderFiles CountFolderModuleFiles(const std::string& folder) {
    FolderFiles files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with(folder + "/quillfen-module-") || !target.ends_with(" (deleted)"))
            continue;
        ++files.open;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ++files.readOnly;
    }
    return files;
}

TEST(HotCodeRuntime, DescribesAModuleFromItsTable) {
    auto module = LoadModuleFromBytes(ModuleBytes("qf_phases"));
    EXPECT_EQ(module->Name(), "Test.Phases");
    EXPECT_EQ(module->LibraryName(), "libqf_phases.so");

    std::vector<std::string> types;
    for (const auto& type : module->Types()) types.push_back(type->Name());
    EXPECT_EQ(types,
              (std::vector<std::string>{"Test.Phases.Early", "Test.Phases.Early.Nested", "Test.Phases.Base",
                                        "Test.Phases.Derived", "Test.Phases.Throwing", "Test.Phases.Empty"}));
    EXPECT_EQ(module->Types()[3]->BaseName(), "Test.Phases.Base");
    EXPECT_EQ(module->Types()[2]->BaseName(), std::nullopt);
    EXPECT_TRUE(module->Types()[5]->Functions().empty());

    struct Expected {
        std::string name;
        bool isStatic;
        FunctionVisibility visibility;
        int parameters;
        std::optional<std::int32_t> phase;
    };
    const std::vector<Expected> expected = {
        {"RegisterWithSlot", true, FunctionVisibility::Public, 1, 4},
        {"Instance", false, FunctionVisibility::Public, 0, 4},
        {"RegisterPublic", true, FunctionVisibility::Public, 0, 4},
        {"Unmarked", true, FunctionVisibility::Public, 0, std::nullopt},
        {"WhenModulesLoaded", true, FunctionVisibility::Public, 0, 2},
        {"RegisterHidden", true, FunctionVisibility::NonPublic, 0, 4},
        {"WithoutPhase", true, FunctionVisibility::NonPublic, 0, 0},  // a marker made without a phase
    };
    const auto& functions = module->Types()[0]->Functions();
    ASSERT_EQ(functions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(functions[i].Name(), expected[i].name);
        EXPECT_EQ(functions[i].IsStatic(), expected[i].isStatic);
        EXPECT_EQ(functions[i].Visibility(), expected[i].visibility);
        EXPECT_EQ(functions[i].ParameterCount(), expected[i].parameters);
        EXPECT_EQ(functions[i].MarkerPhase(), expected[i].phase);
    }
}

TEST(HotCodeRuntime, InvocationCallsTheModuleAndWrapsWhatItRaises) {
    auto module = LoadModuleFromBytes(ModuleBytes("qf_phases"));
    Platform::LogCapture log;
    FunctionOf(*module, "Test.Phases.Early", "RegisterHidden").Invoke();
    EXPECT_EQ(log.Texts(Platform::LogLevel::Info), std::vector<std::string>{"[Test] Early.RegisterHidden"});

    struct Case {
        std::string function;
        std::string typeName;
        std::string message;
        std::string described;
    };
    const Case cases[] = {
        {"ThrowsStandard", "std::runtime_error", "content went missing",
         "std::runtime_error: content went missing"},
        {"ThrowsOwn", "(anonymous namespace)::SetupError", "own fault",
         "(anonymous namespace)::SetupError: own fault"},
        {"ThrowsNothingStandard", "int", "", "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        try {
            FunctionOf(*module, "Test.Phases.Throwing", c.function).Invoke();
            ADD_FAILURE() << "no fault";
        } catch (const Platform::InvocationFailure& failure) {
            EXPECT_EQ(failure.Kind(), FailureKind::Invocation);
            ASSERT_TRUE(failure.Inner());
            try {
                std::rethrow_exception(failure.Inner());
            } catch (const Platform::ModuleFault& fault) {
                EXPECT_EQ(fault.TypeName(), c.typeName);
                EXPECT_EQ(fault.Message(), c.message);
            }
            EXPECT_EQ(Platform::DescribeException(failure.Inner()), c.described);
        }
    }

    // Functions that cannot be called without a target or arguments are refused, not called.
    for (const char* name : {"Instance", "RegisterWithSlot"})
        EXPECT_THROW(FunctionOf(*module, "Test.Phases.Early", name).Invoke(),
                     Platform::InvalidOperationFailure)
            << name;
}

TEST(HotCodeRuntime, TypesThatFailToLoadLeaveEmptyEntriesInTheFault) {
    auto module = LoadModuleFromBytes(ModuleBytes("qf_partial"));
    try {
        module->Types();
        ADD_FAILURE() << "no type-load fault";
    } catch (const Platform::TypeLoadFailure& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::TypeLoad);
        ASSERT_EQ(failure.Types().size(), 3u);
        EXPECT_EQ(failure.Types()[0]->Name(), "Test.Partial.Before");
        EXPECT_EQ(failure.Types()[1], nullptr);
        EXPECT_EQ(failure.Types()[2]->Name(), "Test.Partial.After");
    }
}

TEST(HotCodeRuntime, RefusesWhatIsNotAUsableModule) {
    const std::string library = ModuleBytes("qf_phases");
    std::string otherMachine = library;
    otherMachine[18] = static_cast<char>(otherMachine[18] + 1);  // e_machine

    struct Case {
        std::string what;
        std::string bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"text", "this is not a library", "BadModuleFailure not a shared library"},
        {"nothing", "", "BadModuleFailure not a shared library"},
        {"cut short", library.substr(0, 200), "BadModuleFailure malformed program headers"},
        {"other machine", otherMachine, "BadModuleFailure not a shared library for this machine"},
        {"unresolved symbol", ModuleBytes("qf_unresolved"),
         "BadModuleFailure undefined symbol: _Z14DefinedNowherev"},
        {"unknown table version", ModuleBytes("qf_other_version"),
         "BadModuleFailure module table format 99 is not supported"},
        {"library outside the modules", ModuleBytes("qf_outside"),
         "BadModuleFailure needs libqf_helper.so, which is neither a loaded module nor a system library"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadOutcome(c.bytes), c.outcome) << c.what;
}

TEST(HotCodeRuntime, ALibraryWithoutATableIsNotGivenTheTableOfAModuleItNeeds) {
    LoadModuleFromBytes(ModuleBytes("qf_core"));
    EXPECT_EQ(LoadOutcome(ModuleBytes("qf_no_table")),
              "BadModuleFailure no module table (quillfen_module_table)");
}

TEST(HotCodeRuntime, ModulesWithTheSameInternalNamesKeepTheirOwnCode) {
    auto a = LoadModuleFromBytes(ModuleBytes("qf_twin_a"));
    auto b = LoadModuleFromBytes(ModuleBytes("qf_twin_b"));
    Platform::LogCapture log;
    FunctionOf(*a, "Test.Twin", "Report").Invoke();
    FunctionOf(*b, "Test.Twin", "Report").Invoke();
    FunctionOf(*b, "Test.Twin", "Report").Invoke();
    EXPECT_EQ(log.Texts(Platform::LogLevel::Info),
              (std::vector<std::string>{"[Test] Test.TwinA answers 1 after 1",
                                        "[Test] Test.TwinB answers 2 after 1",
                                        "[Test] Test.TwinB answers 2 after 2"}));
}

TEST(HotCodeRuntime, EveryModuleKeepsASealedMemoryFileForLife) {
    const auto before = Testing::CountModuleMemoryFiles();
    EXPECT_EQ(before.open, before.sealed);
    {
        auto first = LoadModuleFromBytes(ModuleBytes("qf_core"));
        auto second = LoadModuleFromBytes(ModuleBytes("qf_core"));  // a second copy of its own
        EXPECT_EQ(first->Name(), second->Name());
    }
    // The module objects are gone; their libraries and memory files stay.
    const auto after = Testing::CountModuleMemoryFiles();
    EXPECT_EQ(after.open, before.open + 2);
    EXPECT_EQ(after.sealed, after.open);
}

TEST(HotCodeRuntime, AModuleFileIsTheSealedCopyOfAtMostTheLimitAndItsDigest) {
    Testing::TempFolder temp;
    const std::string bytes = ModuleBytes("qf_phases");
    const std::string path = temp / "libqf_phases.so";
    Testing::WriteFile(path, bytes);
    const std::uint64_t size = bytes.size();

    for (bool kernelCopy : {true, false}) {
        SCOPED_TRACE(kernelCopy ? "copied by the kernel" : "copied through Read");
        for (std::uint64_t limit : {size + 1, size, size - 100, std::uint64_t{0}}) {
            SCOPED_TRACE(limit);
            std::unique_ptr<Platform::InputStream> source;
            if (kernelCopy)
                source = Platform::RealFiles().OpenRead(path);
            else
                source = std::make_unique<ReadOnlyThroughRead>(path);
            const auto before = Testing::CountModuleMemoryFiles();
            {
                const Platform::ModuleFile file = Platform::ModuleFile::Copy(*source, limit);
                const std::string copied = bytes.substr(0, std::min(limit, size));
                EXPECT_EQ(file.Size(), copied.size());
                EXPECT_EQ(file.Digest(), Platform::Sha256(copied));
                const auto held = Testing::CountModuleMemoryFiles();
                EXPECT_EQ(held.open, before.open + 1);
                EXPECT_EQ(held.sealed, held.open);
            }
            EXPECT_EQ(Testing::CountModuleMemoryFiles().open, before.open) << "closed when dropped";
        }
        // The copy of the whole file is what opens.
    }
    auto source = Platform::RealFiles().OpenRead(path);
    auto module = Platform::LoadModule(Platform::ModuleFile::Copy(*source, size + 1));
    EXPECT_EQ(module->Name(), "Test.Phases");
}

TEST(HotCodeRuntime, WithoutMemoryFilesAModuleLoadsFromAnUnlinkedReadOnlyFileInTheDataFolder) {
    Testing::TempFolder temp;
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    Platform::AppFolders::SetDataFolder(data);
    Platform::HotCodeDetail::PretendMemoryFilesMissing(true);
    struct Restore {
        ~Restore() { Platform::HotCodeDetail::PretendMemoryFilesMissing(false); }
    } restore;

    const auto memoryFilesBefore = Testing::CountModuleMemoryFiles();
    auto module = LoadModuleFromBytes(ModuleBytes("qf_phases"));
    EXPECT_EQ(module->Name(), "Test.Phases");
    Platform::LogCapture log;
    FunctionOf(*module, "Test.Phases.Early", "RegisterPublic").Invoke();
    EXPECT_EQ(log.Texts(Platform::LogLevel::Info), std::vector<std::string>{"[Test] Early.RegisterPublic"});

    // Nothing in the folder leads to it, the descriptor kept cannot write, and no memory file was made.
    EXPECT_TRUE(std::filesystem::is_empty(data));
    const FolderFiles files = CountFolderModuleFiles(data);
    EXPECT_EQ(files.open, 1);
    EXPECT_EQ(files.readOnly, 1);
    EXPECT_EQ(Testing::CountModuleMemoryFiles().open, memoryFilesBefore.open);

    // A folder that cannot take the file is an input/output failure, as a memory file's would be.
    Platform::AppFolders::SetDataFolder(temp / "missing");
    EXPECT_EQ(LoadOutcome(ModuleBytes("qf_core")),
              "InputOutputFailure cannot make a file for a module in the app's data folder: No such file or "
              "directory");
}

TEST(HotCodeRuntime, MetadataIsCheckedAndRecordedWithNamedCodes) {
    using Testing::MetadataBytes;
    const std::string good = MetadataBytes("Game.Checked", "body bytes");
    std::string badMagic = good;
    badMagic[3] = 'X';

    struct Case {
        std::string what;
        std::string bytes;
        std::string name;
    };
    const Case cases[] = {
        {"whole", good, "Ok"},
        {"empty body", MetadataBytes("Game.Empty", ""), "Ok"},
        {"again", good, "AlreadyRecorded"},
        {"nothing", "", "Truncated"},
        {"magic only", "QFMD", "Truncated"},
        {"body cut short", good.substr(0, good.size() - 1), "Truncated"},
        {"bytes after the body", MetadataBytes("Game.Longer", "body") + "x", "TrailingBytes"},
        {"other magic", badMagic, "BadMagic"},
        {"other version", MetadataBytes("Game.Future", "body", 2), "UnsupportedVersion"},
        {"no module name", MetadataBytes("", "body"), "BadModuleName"},
        {"module name too long", MetadataBytes(std::string(1025, 'n'), "body"), "BadModuleName"},
    };
    for (const auto& c : cases) {
        const std::int32_t code = Platform::LoadSupersetMetadata(c.bytes);
        EXPECT_EQ(Platform::MetadataResultName(code), c.name) << c.what;
        EXPECT_EQ(code == 0, c.name == "Ok") << c.what;
    }
    EXPECT_EQ(Platform::MetadataResultName(99), "Unknown");
}

}  // namespace
