// Patch sets: reading the base manifest from the content packaged with the app, and opening a stored
// patch as the base plus that patch. Opening checks the signature, the policy and that every listed
// file is in place with its listed length; the content of each file is checked only when it is read
// (patch_set_reads.cpp), so a start does not hash the whole patch.
#include "patch/patch_set.h"

#include <filesystem>

#include "patch/patch_policy.h"
#include "patch/patch_signature.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/engine/app_content.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "platform/system/http.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

constexpr std::string_view InvalidBaseText = "Base content description is invalid.";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The base manifest's text as the JSON reader is to see it: decoded as UTF-8, with a leading
// byte-order mark kept (the reader decides what to do with it).
std::string DecodeKeepingMark(std::string_view bytes) {
    if (Platform::IsWellFormedUtf8(bytes)) return std::string(bytes);
    if (bytes.starts_with(ByteOrderMark))
        return std::string(ByteOrderMark) + Platform::DecodeUtf8(bytes.substr(ByteOrderMark.size()));
    return Platform::DecodeUtf8(bytes);
}

// "manifest.sig" is ASCII: any other byte cannot be part of a signature and reads as "?".
std::string AsciiText(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return text;
}

std::string TrimWhiteSpace(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The request location of a base file (AppContent::PathLocation). None, with the reason in `error`,
// when a relative path cannot be made absolute (no working folder).
std::optional<std::string> RequestLocation(const std::string& location, std::string& error) {
    try {
        return Platform::AppContent::PathLocation(location);
    } catch (const std::filesystem::filesystem_error& failure) {
        error = failure.code().message();
        return std::nullopt;
    }
}

bool IsCaughtWhileOpening(Platform::FailureKind kind) {
    return kind == Platform::FailureKind::InputOutput || kind == Platform::FailureKind::AccessDenied ||
           kind == Platform::FailureKind::InvalidArgument;
}

const std::vector<Text>& ListOf(const PatchSet::Manifest& patch, const PatchSet::Manifest& base,
                                TextList PatchManifest::*list) {
    static const std::vector<Text> none;
    if (patch && (*patch).*list) return *((*patch).*list);
    if (base && (*base).*list) return *((*base).*list);
    return none;
}

}  // namespace

std::optional<std::string> PatchSet::BaseManifestProblem(const PatchManifest* manifest) {
    // Only what the boot relies on is checked: the version code is the app's whatever it is, and
    // either list may be empty.
    if (!manifest) return "The file is empty.";
    if (manifest->schemaVersion != 1)
        return "\"schemaVersion\" is " + std::to_string(manifest->schemaVersion) + "; it must be 1.";
    if (manifest->patchId != 0)
        return "\"patchId\" is " + std::to_string(manifest->patchId) + "; the base's must be 0.";
    if (!manifest->hotAssemblies)
        return "\"hotAssemblies\" is missing or null; a base without modules gives an empty list [].";
    if (!manifest->aotMetadata)
        return "\"aotMetadata\" is missing or null; a base without metadata gives an empty list [].";
    return std::nullopt;
}

Platform::Routine PatchSet::LoadBase(LoadBaseDone done) {
    std::optional<std::string> text;
    Text error;
    co_await ReadStreaming(
        std::string(BaseManifestName), [&text](std::string bytes) { text = DecodeKeepingMark(bytes); },
        [&error](std::string failure) { error = std::move(failure); });
    if (error) {
        done(nullptr, std::move(error));
        co_return;
    }

    Manifest manifest;
    std::string malformed;
    try {
        manifest = ReadRecord<PatchManifest>(text.value_or(""));
    } catch (const Platform::InvalidArgumentFailure& failure) {
        manifest = nullptr;  // malformed text counts as no manifest
        malformed = failure.what();
    }
    const std::optional<std::string> reason =
        malformed.empty() ? BaseManifestProblem(manifest.get()) : "The text cannot be read: " + malformed;
    if (!reason) {
        done(std::move(manifest), std::nullopt);
        co_return;
    }
    // The error stays the one sentence its callers know; what is wrong goes to the log just before
    // the boot refuses, so that a team that wrote its own "base.json" sees which field to mend.
    Platform::Log::Warning("[Patch] " + std::string(BaseManifestName) + ": " + *reason);
    done(nullptr, std::string(InvalidBaseText));
}

Platform::Routine PatchSet::ReadStreaming(std::string relative, BytesDone done, ReadFailed fail) {
    // The client's own defaults: a file read needs no time or redirect limit of ours.
    Platform::HttpRequestOptions options;
    std::string locationError;
    std::optional<std::string> location = RequestLocation(StreamingPath(relative), locationError);
    if (!location) {
        // Reported like any other failed read, so that LoadBase still calls `done`.
        fail("Cannot read base file " + relative + ": " + locationError);
        co_return;
    }
    options.url = std::move(*location);
    // Owned by this frame: released when the routine ends, when a callback raises, and when the
    // routine is stopped while it waits.
    std::unique_ptr<Platform::HttpRequest> request = Platform::Http().Send(std::move(options));
    co_await Platform::WaitUntilDone(*request);
    if (request->Result() == Platform::HttpResult::Success)
        done(request->Body());
    else
        fail("Cannot read base file " + relative + ": " + request->ErrorText());
}

std::string PatchSet::StreamingPath(std::string_view relative) {
    std::string location = Platform::AppFolders::ContentFolder();
    location += '/';
    location += BaseFolder;
    location += '/';
    location += relative;
    return location;
}

std::shared_ptr<const PatchSet> PatchSet::BaseOnly(Manifest baseManifest) {
    std::shared_ptr<PatchSet> set(new PatchSet());
    set->base_ = std::move(baseManifest);
    return set;
}

std::shared_ptr<const PatchSet> PatchSet::OpenPatch(Manifest baseManifest, std::int32_t patchId,
                                                    Text& error) {
    error.reset();
    const std::string folder = PatchStore::DirectoryFor(patchId);
    Platform::FileSystem& files = Platform::Files();
    try {
        std::string manifestText =
            Platform::DecodeUtf8(files.ReadAll(Platform::PathJoin(folder, ManifestName)));
        std::string signatureText =
            TrimWhiteSpace(AsciiText(files.ReadAll(Platform::PathJoin(folder, SignatureName))));
        if (!PatchSignature::Verify(manifestText, signatureText)) {
            error = "signature";
            return nullptr;
        }

        Manifest manifest = ReadRecord<PatchManifest>(manifestText);
        if (!PatchPolicy::TryValidateManifest(manifest, baseManifest->baseVersionCode, error)) return nullptr;
        if (manifest->patchId != patchId) {
            error = "patch id";
            return nullptr;
        }

        std::shared_ptr<PatchSet> set(new PatchSet());
        set->base_ = std::move(baseManifest);
        set->patch_ = manifest;
        set->patchDirectory_ = folder;
        // The policy has made sure that every entry is there, with a safe path listed once.
        for (const auto& file : *manifest->files) {
            const std::string path = set->LocalPath(*file->path);
            if (!files.IsFile(path) || files.Length(path) != static_cast<std::uint64_t>(file->size)) {
                error = "missing " + *file->path;
                return nullptr;
            }
            set->patchFiles_.emplace(*file->path, file);
        }
        return set;
    } catch (const Platform::Failure& failure) {
        if (!IsCaughtWhileOpening(failure.Kind())) throw;
        error = std::string(failure.KindText());
        return nullptr;
    }
}

std::string PatchSet::LocalPath(std::string_view relative) const {
    // Relative paths are "/"-separated, which is this platform's own separator.
    return Platform::PathJoin(patchDirectory_.value(), relative);
}

std::int32_t PatchSet::PatchId() const {
    return patch_ ? patch_->patchId : 0;
}

const std::vector<Text>& PatchSet::HotAssemblies() const {
    return ListOf(patch_, base_, &PatchManifest::hotAssemblies);
}

const std::vector<Text>& PatchSet::AotMetadata() const {
    return ListOf(patch_, base_, &PatchManifest::aotMetadata);
}

}  // namespace Quillfen::Boot
