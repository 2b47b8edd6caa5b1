// The patch store's state file through the store's own open path, on the fault-injecting file
// system. The first input byte picks an injected fault (or none); the rest is "state.json". A few
// patch folders, canonical and not, are laid out afresh for every input so that opening and the
// boot steps meet folders to keep and to delete.
//
// Properties: without a fault, opening and a whole boot (recovery, attempt, confirmation) never fail
// and leave no attempts counted; with a fault, only the injected failure may reach the caller; and
// whenever the boot went through, the next open uses the state it left as it stands (nothing written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;
using Platform::FailureKind;

namespace {

constexpr std::int64_t Version = 1000;

struct Fault {
    const char* operation;  // none: no fault
    const char* pathPart;
    FailureKind kind;
};

constexpr Fault Faults[] = {
    {nullptr, "", FailureKind::InputOutput},
    {"ReadAll", "state.json", FailureKind::InputOutput},
    {"ReadAll", "state.json", FailureKind::AccessDenied},
    {"IsFile", "state.json", FailureKind::AccessDenied},
    {"Create", "state.json.tmp", FailureKind::InputOutput},
    {"Replace", "state.json", FailureKind::AccessDenied},
    {"DeleteRecursive", "patches/", FailureKind::InputOutput},
    {"ListDirectories", "patches", FailureKind::InputOutput},
};

bool SameState(const PatchState& a, const PatchState& b) {
    return a.schema == b.schema && a.baseVersionCode == b.baseVersionCode &&
           a.activePatchId == b.activePatchId && a.previousPatchId == b.previousPatchId &&
           a.pendingPatchId == b.pendingPatchId && a.bootAttempts == b.bootAttempts &&
           a.rejectedPatchIds.value_or(std::vector<std::int32_t>{}) ==
               b.rejectedPatchIds.value_or(std::vector<std::int32_t>{});
}

// The data folder lives in memory where the machine has such a folder: every save is flushed to
// the device, which on a disk would bound the run.
std::unique_ptr<Testing::TempFolder> DataFolder() {
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    return std::make_unique<Testing::TempFolder>();
}

// The store's warnings (a state unreadable, a folder not deleted) would drown the fuzzer's output.
class SilentLog : public Platform::LogSink {
public:
    void Write(Platform::LogLevel, std::string_view) override {}
};

// Opens, then reopens: the second open must use what the first one left.
void RequireStable(const std::shared_ptr<PatchStore>& store, Testing::FaultyFiles& files, const char* when) {
    const int saves = files.Calls("Replace");
    const auto again = PatchStore::Open(Version);
    Require(files.Calls("Replace") == saves, when);
    Require(SameState(again->State(), store->State()), when);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const auto folder = DataFolder();
    Platform::AppFolders::SetDataFolder(folder->Path());
    static SilentLog silent;
    Platform::Log::SetSink(&silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Fault& fault = Faults[data[0] % std::size(Faults)];
    const std::string root = PatchStore::Root();
    std::filesystem::remove_all(root);
    for (const char* folder : {"1", "2", "3", "7", "007", "x"})
        std::filesystem::create_directories(root + "/" + folder);
    Testing::WriteFile(root + "/state.json", std::string(Fuzzing::AsText(data + 1, size - 1)));

    Testing::FaultyFiles files;
    if (fault.operation) files.Fail(fault.operation, fault.pathPart, fault.kind);
    std::shared_ptr<PatchStore> store;
    try {
        store = PatchStore::Open(Version);
        store->RecoverFromFailedBoots();
        store->BeginBootAttempt();
        store->MarkBootSucceeded(store->LoadingPatchId());
    } catch (const Platform::Failure& failure) {
        Require(fault.operation != nullptr, "without a fault the store opens and boots");
        Require(failure.Kind() == fault.kind && std::string(failure.what()).find("injected") == 0,
                "only the injected failure reaches the caller");
        return 0;
    }
    Require(store->State().baseVersionCode == Version, "the open store is for this version");
    Require(store->State().bootAttempts == 0, "a confirmed boot has no attempts left");
    files.Clear();
    RequireStable(store, files, "a booted store's state is used as it stands on the next open");
    return 0;
}
