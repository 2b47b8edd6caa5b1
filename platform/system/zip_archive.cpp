/*
 * Reads file entries out of zip archives through libzip, from an archive on disk or from one
 * stored as an entry of another. A location is first split into archive path and entry name; a
 * nested archive is then read whole into memory and opened from there. Both ways end in a Handle
 * that owns the libzip archive and any bytes under it. Reads check the entry's name, then its
 * claimed size, and then stream it in pieces, with failures raised as InputOutputFailure.
 */
#include "platform/system/zip_archive.h"

#include <zip.h>

#include <utility>
#include <vector>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

namespace {

constexpr std::string_view ArchiveScheme = "jar:file://";
constexpr std::string_view EntrySeparator = "!/";
// Entries are read in pieces of this size, so a large entry never sits in memory twice.
constexpr std::size_t PieceSize = 256 * 1024;

[[noreturn]] void RaiseMissing(const std::string& where) {
    throw InputOutputFailure("Couldn't open file " + where);
}

// zip_open reports only a number, so an error object is built from it to get the text. The text
// belongs to that object and must be copied before zip_error_fini.
std::string ErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    // The bytes of an archive read into memory (a nested archive); libzip reads from them.
    std::vector<char> bytes;
    // The body runs before the members are destroyed, so the archive is closed while the bytes it
    // reads from still exist.
    ~Handle() {
        if (archive) zip_discard(archive);  // opened read-only: nothing to write back
    }
};

std::optional<ArchiveLocation> ParseArchiveLocation(std::string_view location) {
    if (!location.starts_with(ArchiveScheme)) return std::nullopt;
    location.remove_prefix(ArchiveScheme.size());
    const std::size_t separator = location.find(EntrySeparator);
    if (separator == std::string_view::npos || !location.starts_with('/')) return std::nullopt;
    return ArchiveLocation{std::string(location.substr(0, separator)),
                           std::string(location.substr(separator + EntrySeparator.size()))};
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle, std::string where)
    : handle_(std::move(handle)), where_(std::move(where)) {}
// This and the moves are defined here because unique_ptr needs the complete Handle to delete it.
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

ZipArchive ZipArchive::Open(const std::string& path) {
    int code = 0;
    auto handle = std::make_unique<Handle>();
    handle->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!handle->archive) {
        // A file that exists but cannot be opened gives the same text as a missing one.
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN) RaiseMissing(path);
        throw InputOutputFailure("Cannot read the archive " + path + ": " + ErrorText(code));
    }
    return ZipArchive(std::move(handle), path);
}

ZipArchive ZipArchive::OpenLocation(std::string_view location) {
    std::optional<ArchiveLocation> inside = ParseArchiveLocation(location);
    if (!inside) return Open(std::string(location));
    const std::string where(location);
    auto handle = std::make_unique<Handle>();
    {
        // The outer archive is needed only while the entry is copied out, so it closes at the end
        // of this block.
        ZipArchive outer = Open(inside->archivePath);
        outer.ReadFile(inside->entryName, [&handle](std::string_view piece) {
            handle->bytes.insert(handle->bytes.end(), piece.begin(), piece.end());
            return true;
        });
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the handle: libzip neither copies nor frees it, so the bytes
    // must not be resized from here on.
    zip_source_t* source = zip_source_buffer_create(handle->bytes.data(), handle->bytes.size(), 0, &error);
    if (source) {
        handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open takes over the source; after a failed one it still belongs to the
        // caller.
        if (!handle->archive) zip_source_free(source);
    }
    // Covers both a source that could not be made and an archive that could not be opened, as each
    // leaves its reason in the same error object.
    if (!handle->archive) {
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw InputOutputFailure("Cannot read the archive " + where + ": " + reason);
    }
    zip_error_fini(&error);
    return ZipArchive(std::move(handle), where);
}

bool ZipArchive::HasFile(std::string_view name) const {
    if (name.empty() || name.ends_with('/')) return false;
    return zip_name_locate(handle_->archive, std::string(name).c_str(), 0) >= 0;
}

std::uint64_t ZipArchive::FileSize(std::string_view name) const {
    if (!HasFile(name)) RaiseMissing(where_ + "!/" + std::string(name));
    zip_stat_t stat;
    // The valid bits tell which fields libzip filled in; the size counts only when its bit is set.
    if (zip_stat(handle_->archive, std::string(name).c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw InputOutputFailure("Cannot read " + where_ + "!/" + std::string(name) + ": " +
                                 zip_strerror(handle_->archive));
    return stat.size;
}

void ZipArchive::ReadFile(std::string_view name,
                          const std::function<bool(std::string_view piece)>& sink) const {
    const std::string entry = where_ + "!/" + std::string(name);
    // The reader hands over an entry longer or shorter than its claimed size when its CRC matches
    // what it holds: the claim is held to, so that a size told before the read is the size read.
    const std::uint64_t claimed = FileSize(name);
    zip_file_t* file = zip_fopen(handle_->archive, std::string(name).c_str(), 0);
    if (!file) throw InputOutputFailure("Cannot read " + entry + ": " + zip_strerror(handle_->archive));
    std::vector<char> piece(PieceSize);
    std::uint64_t total = 0;
    try {
        while (true) {
            const zip_int64_t read = zip_fread(file, piece.data(), piece.size());
            // A CRC mismatch shows up here too, at the end of the data, which is why the loop goes
            // on until a read gives 0.
            if (read < 0) throw InputOutputFailure("Cannot read " + entry + ": " + zip_file_strerror(file));
            if (read == 0) break;
            // total never passes claimed, so the subtraction cannot wrap. With 300000 claimed and
            // 262144 already read, 37856 remain, and a read of 37857 raises before the sink sees
            // it.
            if (static_cast<std::uint64_t>(read) > claimed - total)
                throw InputOutputFailure("Cannot read " + entry + ": the entry is longer than it claims");
            total += static_cast<std::uint64_t>(read);
            if (!sink(std::string_view(piece.data(), static_cast<std::size_t>(read)))) {
                zip_fclose(file);
                return;
            }
        }
        if (total != claimed)
            throw InputOutputFailure("Cannot read " + entry + ": the entry is shorter than it claims");
    } catch (...) {
        // Failures raised by the sink also pass through here, so the entry is closed before they
        // reach the caller.
        zip_fclose(file);
        throw;
    }
    zip_fclose(file);
}

std::string ZipArchive::ReadFile(std::string_view name) const {
    const std::uint64_t claimed = FileSize(name);
    // An entry of exactly 268435456 bytes still passes; one byte more is refused.
    if (claimed > MaximumEntryBytes)
        throw InputOutputFailure("Cannot read " + where_ + "!/" + std::string(name) + ": the entry claims " +
                                 std::to_string(claimed) + " bytes, more than the limit of " +
                                 std::to_string(MaximumEntryBytes));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(claimed));
    // This sink never stops the read, so the size and CRC checks always apply and the reserved
    // space is enough.
    ReadFile(name, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

void ReadArchiveFile(const ArchiveLocation& location,
                     const std::function<bool(std::string_view piece)>& sink) {
    // The temporary archive lives until the read returns. Each call opens the archive anew, so a
    // caller with many entries to read does better to keep one ZipArchive.
    ZipArchive::Open(location.archivePath).ReadFile(location.entryName, sink);
}

}  // namespace Quillfen::Boot::Platform
