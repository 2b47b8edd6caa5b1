// Content bundles: zip archives that hold a game's assets by name, with an index entry
// ("bundle.json") that gives each asset its type, its entry and its sub-assets
// (docs/content-formats.md). A bundle is loaded from a file with a CRC: the CRC-32 of the whole file,
// 0 meaning "not checked". The file is opened once, through the files seam, and that one open file
// serves both the CRC and the archive reads, so the bundle checked is the bundle read; nothing is
// ever extracted to disk, and assets are read from the open file when they are first loaded.
//
// Limits that hold for any file, whoever made it: an entry whose name would leave the bundle (an
// absolute name, a ".." step, a backslash) makes the whole bundle refused; an entry's claimed size
// is checked against MaximumEntryBytes before anything is allocated for it; each entry's own CRC-32
// is checked by the archive reader as it is read.
//
// Unloading destroys every object loaded from the bundle: their Exists gives false from then on.
//
// Threads: LoadFromFile and Decode may run on a worker (the asynchronous providers do so); all other
// members are for the main thread, and a bundle is dropped on the main thread (its objects are
// destroyed there). An unload never waits for a worker's read: the open file stays with the read
// until it ends, and what it decoded is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/asset_types.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Platform {

// The one place where content files (bundles, catalogs) are opened by location: a plain path through
// the files seam. A location inside the app's archive (a device's content folder) is to be opened
// here as well, so every bundle and catalog read follows it.
std::unique_ptr<InputStream> OpenContentFile(const std::string& location);
// Reads a whole content file through OpenContentFile; a file longer than `limit` is refused with
// InvalidArgumentFailure before it is read.
std::string ReadContentFile(const std::string& location, std::uint64_t limit);

class ContentBundle : public std::enable_shared_from_this<ContentBundle> {
public:
    static constexpr std::string_view IndexName = "bundle.json";
    static constexpr std::uint64_t MaximumEntryBytes = 256ull << 20;
    static constexpr std::uint64_t MaximumIndexBytes = 4ull << 20;

    ~ContentBundle();
    ContentBundle(const ContentBundle&) = delete;
    ContentBundle& operator=(const ContentBundle&) = delete;

    // Loads the bundle at `location`, synchronously: none when the file is missing or unreadable,
    // when `crc` is not 0 and not the file's CRC-32, or when the file is not a bundle; `error` (when
    // given) then says why.
    static std::shared_ptr<ContentBundle> LoadFromFile(const std::string& location, std::uint32_t crc,
                                                       std::string* error = nullptr);

    const std::string& Location() const { return location_; }
    bool IsLoaded() const { return loaded_; }
    // The names of the bundle's assets, in index order.
    std::vector<std::string> AssetNames() const;

    // One asset by name: its object when the asset is there and its type is `type` or derived from
    // it, else none. Loaded once; a second load gives the same object.
    std::shared_ptr<LoadedAsset> LoadAsset(std::string_view name, const AssetType& type);
    // An asset with its sub-assets: the asset's object and then its sub-assets', in index order,
    // those of `type` or derived from it; none when the bundle has no such asset.
    std::optional<std::vector<std::shared_ptr<LoadedAsset>>> LoadAssetWithSubAssets(std::string_view name,
                                                                                    const AssetType& type);

    // The three steps of an asynchronous load. PrepareDecode (main thread) names the asset's objects,
    // with its sub-assets when asked (none when the bundle has no such asset or is unloaded); Decode
    // (any thread) reads and decodes them, holding only the open file, and raises a failure for an
    // entry that cannot be read or decoded; Keep (main thread) makes them the bundle's objects (or
    // gives those it has already) and returns them all in index order, none when the bundle was
    // unloaded meanwhile.
    struct DecodeJob;
    std::shared_ptr<DecodeJob> PrepareDecode(std::string_view name, bool withSubAssets) const;
    static void Decode(DecodeJob& job);
    std::optional<std::vector<std::shared_ptr<LoadedAsset>>> Keep(const std::shared_ptr<DecodeJob>& job);

    // The bytes of the entry at `path` (a scene's files), read now; InvalidArgumentFailure when the
    // bundle has no such entry or is unloaded.
    std::string ReadEntry(std::string_view path) const;

    // Destroys every object loaded from the bundle and closes its file (once no read is running).
    void Unload();

    struct Archive;
    struct Entry;

private:
    ContentBundle();
    const Entry* Find(std::string_view name) const;
    std::vector<std::shared_ptr<LoadedAsset>> Filter(const std::vector<std::shared_ptr<LoadedAsset>>& objects,
                                                     const AssetType& type) const;

    std::string location_;
    // Set once by LoadFromFile, cleared by Unload on the main thread while a worker may be taking
    // its own reference: the lock covers only that hand-over, never a read.
    mutable std::mutex archiveLock_;
    std::shared_ptr<Archive> archive_;
    std::vector<Entry> entries_;
    bool loaded_ = true;
};

}  // namespace Quillfen::Boot::Platform
