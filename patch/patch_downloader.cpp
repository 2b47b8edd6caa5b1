#include "patch/patch_downloader.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "patch/patch_runtime.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/engine/engine.h"
#include "platform/system/files.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "platform/system/worker.h"

namespace Quillfen::Boot {

using Platform::Failure;
using Platform::FailureKind;
using Platform::Files;
using Platform::PathJoin;
using Platform::Routine;
using Platform::WorkerTask;

namespace {

constexpr std::string_view InvalidText = "A atualização recebida é inválida.";
constexpr std::string_view PrepareFailedText = "Não foi possível preparar o armazenamento da atualização.";
constexpr std::string_view FinishFailedText =
    "Não foi possível concluir a atualização. Libere espaço e tente novamente.";
constexpr std::string_view OversizedText = "O arquivo recebido não corresponde à atualização publicada.";
constexpr std::string_view StalledText =
    "O download parou de responder. Confira sua conexão e tente novamente.";
constexpr std::string_view UnfinishedText = "O download não terminou. Confira a conexão e tente novamente.";
constexpr std::string_view CorruptText = "O arquivo baixado está incompleto ou corrompido. Tente novamente.";
constexpr std::string_view SaveFailedText = "Não foi possível salvar a atualização no aparelho.";

constexpr auto RequestTimeLimit = std::chrono::seconds(600);

using FileList = std::vector<std::shared_ptr<const PatchFile>>;

// Storage failures are what the downloader turns into player texts; every other fault is a bug that
// goes on to the update check.
bool IsStorageFailure(const Failure& failure) {
    return failure.Kind() == FailureKind::InputOutput || failure.Kind() == FailureKind::AccessDenied;
}

// Runs `work`: false when it raised a storage failure, true when it ran through.
template <class Work>
bool Guarded(Work&& work) {
    try {
        work();
        return true;
    } catch (const Failure& failure) {
        if (!IsStorageFailure(failure)) throw;
        return false;
    }
}

// Whether a worker task ended on a storage failure; any other fault it raised is raised here.
bool EndedOnStorageFailure(WorkerTask& task) {
    std::exception_ptr fault = task.TakeFault();
    if (!fault) return false;
    try {
        std::rethrow_exception(fault);
    } catch (const Failure& failure) {
        if (!IsStorageFailure(failure)) throw;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

float RealNow() {
    return static_cast<float>(Platform::Engine::Current().RealTimeSinceStartup());
}

// The cheap half of a file check: a missing file (every file of a fresh download) or one of another
// length is known without hashing, so it costs the download no frame.
bool HasListedLength(const std::string& path, const PatchFile& file) {
    try {
        return Files().IsFile(path) && Files().Length(path) == static_cast<std::uint64_t>(file.size);
    } catch (...) {
        return false;
    }
}

// The whole file check, for the worker thread. Raises when the file vanishes or cannot be read.
bool IsIntact(const std::string& path, const PatchFile& file) {
    if (!Files().IsFile(path)) return false;
    if (Files().Length(path) != static_cast<std::uint64_t>(file.size)) return false;
    return file.sha256 && PatchSet::HashFileHex(path) == *file.sha256;
}

// A download that would write one of its own files over a listed file, or delete one, must not run
// (PatchDownloader::FindReservedName). Every listed file also needs its download location.
bool IsDownloadable(const PatchOffer& offer, const FileList& files,
                    const std::map<std::string, std::string, std::less<>>& urls) {
    if (!offer.signature || !offer.manifest) return false;
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files) {
        if (!file || !file->path || !urls.contains(*file->path)) return false;
        paths.push_back(*file->path);
    }
    return !PatchDownloader::FindReservedName(paths);
}

// The folders whose entries a download may have changed: every folder from each file's folder up
// to the patch folder, and the store's root, which gained the patch folder.
std::vector<std::string> FoldersToSync(const std::string& dir, const FileList& files) {
    std::set<std::string> folders{dir};
    for (const auto& file : files) {
        std::string folder = FolderOf(PathJoin(dir, *file->path));
        while (folder.size() > dir.size() && folders.insert(folder).second) folder = FolderOf(folder);
    }
    std::vector<std::string> ordered(folders.begin(), folders.end());
    ordered.push_back(FolderOf(dir));
    return ordered;
}

void WriteWhole(const std::string& path, std::string_view bytes) {
    auto output = Files().Create(path);
    output->Write(bytes);
    output->Close();
}

}  // namespace

std::optional<PatchDownloader::ReservedName> PatchDownloader::FindReservedName(
    const std::vector<std::string>& paths) {
    std::unordered_set<std::string> folded;
    for (const std::string& path : paths) folded.insert(Platform::AsciiLower(path));
    for (const std::string& path : paths) {
        std::string name = Platform::AsciiLower(path);
        if (name == PatchSet::ManifestName || name == PatchSet::SignatureName)
            return ReservedName{ReservedName::Use::Manifest, path};
    }
    for (const std::string& path : paths)
        if (folded.contains(Platform::AsciiLower(path) + std::string(PartialSuffix)))
            return ReservedName{ReservedName::Use::Partial, path};
    return std::nullopt;
}

PatchDownloader::PatchDownloader() : counters_(std::make_shared<Counters>()) {}

float PatchDownloader::Progress() const {
    const Counters& counters = *counters_;
    if (counters.totalBytes < 1) return 1.0f;
    const double share = static_cast<double>(counters.completedBytes + counters.currentBytes) /
                         static_cast<double>(counters.totalBytes);
    return std::clamp(static_cast<float>(share), 0.0f, 1.0f);
}

Routine PatchDownloader::Download(std::shared_ptr<const PatchOffer> offer,
                                  std::shared_ptr<const PatchManifest> manifest,
                                  std::shared_ptr<const PatchSet> reuse) {
    return RunDownload(counters_, std::move(offer), std::move(manifest), std::move(reuse));
}

Routine PatchDownloader::RunDownload(SharedCounters counters, std::shared_ptr<const PatchOffer> offer,
                                     std::shared_ptr<const PatchManifest> manifest,
                                     std::shared_ptr<const PatchSet> reuse) {
    Counters& state = *counters;
    state.error.reset();
    if (!offer || !manifest) {
        state.error = std::string(InvalidText);
        co_return;
    }
    const std::string dir = PatchStore::DirectoryFor(manifest->patchId);

    std::map<std::string, std::string, std::less<>> urls;
    if (offer->urls)
        for (const auto& entry : *offer->urls)
            if (entry && entry->path && entry->url) urls.emplace(*entry->path, *entry->url);

    static const FileList noFiles;
    const FileList& files = manifest->files ? *manifest->files : noFiles;
    std::int64_t total = 0;
    for (const auto& file : files)
        if (file) total += file->size;
    state.totalBytes = total;
    state.completedBytes = 0;

    if (!IsDownloadable(*offer, files, urls)) {
        state.error = std::string(InvalidText);
        co_return;
    }

    const std::string manifestPath = PathJoin(dir, PatchSet::ManifestName);
    const std::string signaturePath = PathJoin(dir, PatchSet::SignatureName);
    // The folder holds no manifest file while it is being filled, so it never looks complete early.
    if (!Guarded([&] {
            Files().CreateDirectories(dir);
            DeleteIfExists(manifestPath);
            DeleteIfExists(signaturePath);
        })) {
        state.error = std::string(PrepareFailedText);
        co_return;
    }

    const Text reuseDir = reuse ? reuse->PatchDirectory() : Text();
    for (const auto& file : files) {
        const std::string target = PathJoin(dir, *file->path);
        bool placed = false;
        co_await Verify(target, file, [&placed](bool intact) { placed = intact; });
        if (!placed && reuseDir) {
            const std::string candidate = PathJoin(*reuseDir, *file->path);
            bool candidateIntact = false;
            co_await Verify(candidate, file, [&candidateIntact](bool intact) { candidateIntact = intact; });
            if (candidateIntact)
                co_await TryCopy(candidate, target, manifest->patchId,
                                 [&placed](bool copied) { placed = copied; });
        }
        if (!placed) {
            co_await Fetch(counters, urls.find(*file->path)->second, target, file);
            if (state.error) co_return;
        }
        state.completedBytes += file->size;
        state.currentBytes = 0;
    }

    // The signature first and the manifest last: a folder with "manifest.json" is complete.
    bool written = Guarded([&] {
        WriteWhole(signaturePath, *offer->signature);
        WriteWhole(manifestPath, *offer->manifest);
    });
    if (!written) {
        state.error = std::string(FinishFailedText);
        co_return;
    }
    // Before the patch can be staged, its manifest files and every folder entry made by this or an
    // earlier download of it reach the storage device (the files themselves were flushed when they
    // were placed), so a power cut cannot leave a staged patch with an empty manifest or lost files.
    // Off the main thread: each flush may take milliseconds.
    WorkerTask flush = WorkerTask::Start([signaturePath, manifestPath, folders = FoldersToSync(dir, files)] {
        Files().SyncFile(signaturePath);
        Files().SyncFile(manifestPath);
        for (const std::string& folder : folders) Files().SyncDirectory(folder);
        return true;
    });
    co_await Platform::WaitUntilDone(flush);
    if (EndedOnStorageFailure(flush)) state.error = std::string(FinishFailedText);
}

Routine PatchDownloader::Fetch(SharedCounters counters, std::string url, std::string target,
                               std::shared_ptr<const PatchFile> file) {
    Counters& state = *counters;
    const std::string partial = target + std::string(PartialSuffix);
    // A leftover ".part" is never resumed from: its bytes are unverified and may be of another file.
    if (!Guarded([&] {
            Files().CreateDirectories(FolderOf(target));
            DeleteIfExists(partial);
        })) {
        state.error = std::string(PrepareFailedText);
        co_return;
    }

    Platform::HttpRequestOptions options;
    options.method = "GET";
    options.url = std::move(url);
    options.timeLimit = RequestTimeLimit;
    options.redirectLimit = 0;
    options.filePath = partial;
    options.deleteFileOnAbort = true;
    // The sink takes no byte beyond the listed size: while frames are paused (the app in the
    // background) nobody polls, and a server must not be able to fill the storage meanwhile.
    options.sizeLimit = static_cast<std::uint64_t>(file->size);
    // Released on every way out, also when the routine is stopped from outside: that aborts the
    // transfer and deletes the ".part" file.
    std::unique_ptr<Platform::HttpRequest> request = Platform::Http().Send(std::move(options));

    const auto listedSize = static_cast<std::uint64_t>(file->size);
    std::uint64_t lastBytes = 0;
    float lastProgressAt = RealNow();
    while (!request->IsDone()) {
        const std::uint64_t received = request->ReceivedBytes();
        if (received != lastBytes) {
            lastBytes = received;
            lastProgressAt = RealNow();
        }
        const bool oversized = received > listedSize;
        if (oversized || RealNow() - lastProgressAt > StallSeconds) {
            request->Abort();
            state.error = std::string(oversized ? OversizedText : StalledText);
            break;
        }
        state.currentBytes = static_cast<std::int64_t>(received);
        co_await Platform::NextFrame{};
    }
    // A transfer that the size limit stopped ends before any poll saw it grow past the listed size,
    // or before a byte of a body announced longer than listed.
    if (!state.error && (request->PassedSizeLimit() || request->ReceivedBytes() > listedSize))
        state.error = std::string(OversizedText);
    if (!state.error && request->Result() != Platform::HttpResult::Success) {
        Platform::Log::Warning("[Patch] Download failed: " + *file->path + " " +
                               std::to_string(request->StatusCode()));
        state.error = std::string(UnfinishedText);
    }
    request.reset();
    if (state.error) {
        TryDelete(partial);
        co_return;
    }

    // The check of the ".part" file also forces it to the storage device, in the same worker task:
    // the client only closes its sink, and a file moved into place unflushed could come back empty
    // after a power cut.
    bool intact = false;
    bool flushed = true;
    if (HasListedLength(partial, *file)) {
        auto unflushed = std::make_shared<bool>(false);
        WorkerTask check = WorkerTask::Start([partial, file, unflushed] {
            bool ok = false;
            try {
                ok = IsIntact(partial, *file);
            } catch (...) {
                return false;
            }
            if (ok && !Guarded([&] { Files().SyncFile(partial); })) *unflushed = true;
            return ok;
        });
        co_await Platform::WaitUntilDone(check);
        if (std::exception_ptr fault = check.TakeFault()) std::rethrow_exception(fault);
        intact = check.Result();
        flushed = !*unflushed;
    }
    if (!intact) {
        TryDelete(partial);
        Platform::Log::Warning("[Patch] Integrity check failed for " + *file->path);
        state.error = std::string(CorruptText);
        co_return;
    }
    // A ".part" file that could not be flushed is kept, as after a failed move.
    if (!flushed || !Guarded([&] {
            DeleteIfExists(target);
            Files().Move(partial, target);
        })) {
        state.error = std::string(SaveFailedText);
        co_return;
    }
}

Routine PatchDownloader::Verify(std::string path, std::shared_ptr<const PatchFile> file, CheckDone done) {
    if (!HasListedLength(path, *file)) {
        done(false);
        co_return;
    }
    WorkerTask check = WorkerTask::Start([path, file] { return IsIntact(path, *file); });
    co_await Platform::WaitUntilDone(check);
    // A file that vanished or could not be read is simply not intact.
    if (check.TakeFault()) {
        done(false);
        co_return;
    }
    done(check.Result());
}

Routine PatchDownloader::TryCopy(std::string source, std::string target, std::int32_t patchId,
                                 CheckDone done) {
    // The copy holds a claim on the patch's folder until it has ended, also when the download is
    // disposed meanwhile (the task then outlives it): a boot confirmation must not prune the folder
    // while the copy still writes into it.
    auto claim = std::make_shared<std::optional<PatchStore::FolderClaim>>();
    if (const std::shared_ptr<PatchStore>& store = PatchRuntime::Store())
        claim->emplace(store->ClaimFolder(patchId));
    // A copy may be of a file of hundreds of megabytes, flushed as it is written (FileSystem::Copy):
    // the worker thread does it while frames go on.
    WorkerTask copy = WorkerTask::Start([source, target, claim] {
        return Guarded([&] {
            Files().CreateDirectories(FolderOf(target));
            Files().Copy(source, target);
        });
    });
    co_await Platform::WaitUntilDone(copy);
    if (std::exception_ptr fault = copy.TakeFault()) std::rethrow_exception(fault);
    done(copy.Result());
}

void PatchDownloader::DeleteIfExists(const std::string& path) {
    if (Files().IsFile(path)) Files().DeleteFile(path);
}

void PatchDownloader::TryDelete(const std::string& path) {
    Guarded([&] { DeleteIfExists(path); });
}

}  // namespace Quillfen::Boot
