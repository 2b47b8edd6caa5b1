// Zip archives read with libzip: the content packaged inside the app's own archive on Android, and
// content bundles (our bundle format is a zip archive). Each entry carries its CRC-32, which libzip
// checks as the entry is read to its end.
//
// Archive locations: on Android the read-only content folder is a place inside the app's archive,
// "jar:file:///data/app/.../base.apk!/assets", so a base file's location reads
// "jar:file:///data/app/.../base.apk!/assets/boot/base.json": the archive's absolute path between
// "jar:file://" and the first "!/", then the entry's name. Both are taken as written (no percent
// decoding), as the platform hands them over.
//
// Failures: a missing archive or entry raises InputOutputFailure with the text a missing file gets
// from the HTTP client's file reads ("Couldn't open file <where>"), so callers see no difference
// between content in a folder and content in an archive; a file that is not a zip archive, or an
// entry that cannot be read (a CRC mismatch among them, or one whose bytes are more or fewer than
// its claimed size), raises InputOutputFailure too.
//
// An archive object is used by one thread at a time; separate objects may be used side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

struct ArchiveLocation {
    std::string archivePath;
    std::string entryName;
};

// The parts of a "jar:file://" location; none for any other location, for one without "!/", and for
// one whose archive path is not absolute.
std::optional<ArchiveLocation> ParseArchiveLocation(std::string_view location);

class ZipArchive {
public:
    // Opens the archive file at `path`.
    static ZipArchive Open(const std::string& path);
    // Opens the archive at `location`: a plain path opens that file; an archive location opens the
    // archive stored as that entry of the outer archive (a bundle inside the app's archive), read
    // into memory.
    static ZipArchive OpenLocation(std::string_view location);

    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Whether the archive has a file entry of exactly this name (a folder entry ends with "/").
    bool HasFile(std::string_view name) const;
    // The uncompressed size of a file entry.
    std::uint64_t FileSize(std::string_view name) const;
    // Reads a file entry from its start, handing its bytes to `sink` piece by piece until the end or
    // until `sink` gives false (which stops the read; the CRC and the size are then not checked).
    // No more than the claimed size is ever handed over: the failure comes first.
    void ReadFile(std::string_view name, const std::function<bool(std::string_view piece)>& sink) const;
    // Reads a file entry whole; one that claims more than MaximumEntryBytes is refused before
    // anything is allocated for it.
    std::string ReadFile(std::string_view name) const;

    // The largest entry read whole, as for content bundles.
    static constexpr std::uint64_t MaximumEntryBytes = 256ull << 20;

    struct Handle;

private:
    ZipArchive(std::unique_ptr<Handle> handle, std::string where);
    std::unique_ptr<Handle> handle_;
    std::string where_;  // the archive's location, for failure texts
};

// Reads the file entry that an archive location names, as ZipArchive::ReadFile does.
void ReadArchiveFile(const ArchiveLocation& location,
                     const std::function<bool(std::string_view piece)>& sink);

}  // namespace Quillfen::Boot::Platform
