// Reads of one file of a patch set, and the paths the content catalog takes from the set. A file the
// patch carries is checked against its signed size and SHA-256 on every read, so a file changed on
// disk after the patch was opened is caught at its next read; any other file comes from the base. A
// hot code module is read into its memory file on a worker.
#include "patch/patch_set.h"
#include "platform/core/failure.h"
#include "platform/system/files.h"
#include "platform/system/worker.h"

namespace Quillfen::Boot {

namespace {

bool IsReadFailure(Platform::FailureKind kind) {
    return kind == Platform::FailureKind::InputOutput || kind == Platform::FailureKind::AccessDenied;
}

}  // namespace

Platform::Routine PatchSet::ReadBytes(std::string relative, BytesDone done, ReadFailed fail) const {
    return ReadFrom(shared_from_this(), std::move(relative), std::move(done), std::move(fail));
}

Platform::Routine PatchSet::ReadFrom(std::shared_ptr<const PatchSet> set, std::string relative,
                                     BytesDone done, ReadFailed fail) {
    auto entry = set->patchFiles_.find(relative);
    if (entry == set->patchFiles_.end()) {
        co_await ReadStreaming(std::move(relative), std::move(done), std::move(fail));
        co_return;
    }

    // A patch file is read and checked within this step, without waiting for a frame.
    const PatchFile& file = *entry->second;
    const auto listedSize = static_cast<std::uint64_t>(file.size);
    std::string bytes;
    std::optional<std::string> readError;
    try {
        // One byte more than listed is enough to see that a file has grown, and keeps a file that
        // grew on disk from being read into memory whole.
        bytes = Platform::Files().ReadPrefix(set->LocalPath(relative), listedSize + 1);
    } catch (const Platform::Failure& failure) {
        if (!IsReadFailure(failure.Kind())) throw;
        readError = "Cannot read " + relative + ": " + std::string(failure.KindText());
    }
    if (readError) {
        fail(std::move(*readError));
        co_return;
    }
    if (bytes.size() != listedSize || !file.sha256 || HashHex(bytes) != *file.sha256) {
        fail("Integrity check failed for " + relative);
        co_return;
    }
    done(std::move(bytes));
}

Platform::Routine PatchSet::ReadModule(std::string relative, ModuleDone done, ReadFailed fail) const {
    return ReadModuleFrom(shared_from_this(), std::move(relative), std::move(done), std::move(fail));
}

Platform::Routine PatchSet::ReadModuleFrom(std::shared_ptr<const PatchSet> set, std::string relative,
                                           ModuleDone done, ReadFailed fail) {
    // Shared with the worker, which owns everything it touches: a routine stopped while it waits
    // leaves the worker to drop the file (and close it) on its own.
    struct Outcome {
        std::optional<Platform::ModuleFile> file;
        std::optional<std::string> error;
    };
    auto outcome = std::make_shared<Outcome>();
    std::optional<Platform::WorkerTask> work;

    auto entry = set->patchFiles_.find(relative);
    if (entry == set->patchFiles_.end()) {
        auto bytes = std::make_shared<std::string>();
        std::optional<std::string> error;
        co_await ReadStreaming(
            relative, [&bytes](std::string read) { *bytes = std::move(read); },
            [&error](std::string failure) { error = std::move(failure); });
        if (error) {
            fail(std::move(*error));
            co_return;
        }
        work = Platform::WorkerTask::Start([outcome, bytes] {
            outcome->file = Platform::ModuleFile::FromBytes(*bytes);
            std::string().swap(*bytes);  // freed here, not on the main thread
            return true;
        });
    } else {
        const PatchFile& file = *entry->second;
        work = Platform::WorkerTask::Start([outcome, relative, path = set->LocalPath(relative),
                                            listedSize = static_cast<std::uint64_t>(file.size),
                                            listedHash = file.sha256] {
            std::optional<Platform::ModuleFile> copy;
            try {
                std::unique_ptr<Platform::InputStream> source = Platform::Files().OpenRead(path);
                // One byte more than listed is enough to see that a file has grown.
                copy = Platform::ModuleFile::Copy(*source, listedSize + 1);
            } catch (const Platform::Failure& failure) {
                if (!IsReadFailure(failure.Kind())) throw;
                outcome->error = "Cannot read " + relative + ": " + std::string(failure.KindText());
                return true;
            }
            // Checked over the sealed bytes: nothing can change them between this and the open.
            if (copy->Size() != listedSize || !listedHash || ToHex(copy->Digest()) != *listedHash)
                outcome->error = "Integrity check failed for " + relative;
            else
                outcome->file = std::move(copy);
            return true;
        });
    }
    co_await Platform::WaitUntilDone(*work);
    if (std::exception_ptr fault = work->TakeFault()) std::rethrow_exception(fault);
    if (outcome->error) {
        fail(std::move(*outcome->error));
        co_return;
    }
    done(std::move(*outcome->file));
}

std::set<std::string> PatchSet::PatchBundleNames() const {
    const std::string prefix = std::string(BundleFolder) + "/";
    std::set<std::string> names;
    for (const auto& [path, file] : patchFiles_)
        if (path.starts_with(prefix) && path.ends_with(".bundle")) names.insert(path.substr(prefix.size()));
    return names;
}

std::optional<std::string> PatchSet::PatchBundleDirectory() const {
    if (!patchDirectory_) return std::nullopt;
    return Platform::PathJoin(*patchDirectory_, BundleFolder);
}

std::optional<std::string> PatchSet::PatchCatalogPath() const {
    if (!patch_ || !patch_->catalog || patch_->catalog->empty()) return std::nullopt;
    // A catalog the patch does not carry gives none: never a base file of that name.
    if (!patchFiles_.contains(*patch_->catalog)) return std::nullopt;
    return LocalPath(*patch_->catalog);
}

}  // namespace Quillfen::Boot
