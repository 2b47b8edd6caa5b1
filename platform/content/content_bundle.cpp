/*
 * Opens a bundle, a zip archive with a JSON index, and loads the assets the index lists.
 * LoadFromFile checks the index and records each asset with its sub-assets. Loading then takes
 * three steps: PrepareDecode copies what is needed into a job, Decode reads and decodes without
 * touching the bundle, and Keep stores the results. Jobs share the open archive, so a read already
 * under way survives Unload. The entries themselves have no lock, so PrepareDecode, Keep and
 * Unload must not overlap.
 */
#include "platform/content/content_bundle.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/system/zip_archive.h"

namespace Quillfen::Boot::Platform {

static_assert(ContentBundle::MaximumEntryBytes == ZipArchive::MaximumEntryBytes,
              "an entry read whole has one limit, in a bundle or in an archive");

std::unique_ptr<InputStream> OpenContentFile(const std::string& location) {
    return Files().OpenRead(location);
}

// Checks the size before allocating; a file of exactly limit bytes still passes. A file that ends
// early gives the bytes read so far, and one that grows is read no further than its first size.
std::string ReadContentFile(const std::string& location, std::uint64_t limit) {
    std::unique_ptr<InputStream> file = OpenContentFile(location);
    const std::uint64_t size = file->Size();
    if (size > limit)
        throw InvalidArgumentFailure(location + " holds " + std::to_string(size) + " bytes, more than " +
                                     std::to_string(limit));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        std::size_t got = file->Read(bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

namespace {

// The zip reader's view of the one open file: libzip asks for reads, seeks and the length through
// this callback. A storage failure is kept so that the bundle's error names it.
struct FileSource {
    InputStream* file;
    std::uint64_t size = 0;
    // Kept in step with the stream by OPEN, READ and SEEK, since TELL and relative seeks are
    // answered from it.
    std::uint64_t position = 0;
    zip_error_t error{};
    std::string failure;
};

// Answers one libzip command; after a negative result libzip asks for the reason with
// ZIP_SOURCE_ERROR. A Failure is caught here because it must not unwind through libzip's C code.
zip_int64_t SourceCall(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& source = *static_cast<FileSource*>(userdata);
    try {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                // The stream may stand anywhere: the CRC check in LoadFromFile leaves it at the
                // end.
                source.file->Seek(0);
                source.position = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                std::size_t filled = 0;
                char* buffer = static_cast<char*>(data);
                // Short reads are joined until the buffer is full, so a result below length means
                // the end of the file.
                while (filled < length) {
                    std::size_t got =
                        source.file->Read(buffer + filled, static_cast<std::size_t>(length) - filled);
                    if (got == 0) break;
                    filled += got;
                }
                source.position += filled;
                return static_cast<zip_int64_t>(filled);
            }
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
                if (!stat) return -1;
                zip_stat_init(stat);
                stat->size = source.size;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_SEEK: {
                // libzip turns an offset from the start, the current position or the end into an
                // absolute one and refuses a target outside the file. With a size of 100, -22 from
                // the end gives 78.
                zip_int64_t target =
                    zip_source_seek_compute_offset(source.position, source.size, data, length, &source.error);
                if (target < 0) return -1;
                source.file->Seek(static_cast<std::uint64_t>(target));
                source.position = static_cast<std::uint64_t>(target);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(source.position);
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&source.error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // The list ends with -1. It names no write command, so libzip treats the source as
                // read-only.
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                    ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default:
                zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (const Failure& failure) {
        source.failure = std::string(failure.KindText()) + ": " + failure.what();
        zip_error_set(&source.error, ZIP_ER_READ, 0);
        return -1;
    }
}

std::string ZipErrorText(zip_error_t& error) {
    return zip_error_strerror(&error);
}

// Whether an entry name stays inside the bundle: not absolute, no backslash, no "." or ".." step.
bool IsInsideName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The loop also runs at start == size, to see the empty step after a last slash: "a/" gives
    // "a" and "" and passes. "a//b" has its empty step in the middle and is refused, as "a/../b"
    // is for its second step.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view step = name.substr(start, end - start);
        if (step == ".." || step == ".") return false;
        // A trailing "/" (a folder entry) ends the name with an empty step, which is harmless.
        if (step.empty() && end != name.size()) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// The open archive, shared by the bundle and any read running on a worker; the lock keeps one read
// at a time inside libzip, whose archive handle is not safe to share between threads.
struct ContentBundle::Archive {
    std::mutex mutex;
    std::unique_ptr<InputStream> file;
    std::unique_ptr<FileSource> source;
    zip_t* zip = nullptr;

    // This body runs before the members are destroyed, so zip_discard can still call SourceCall
    // with a live source and file.
    ~Archive() {
        if (zip) zip_discard(zip);
    }

    // The entry's bytes, with its claimed size checked first. Under the lock.
    std::string Read(zip_uint64_t index, const std::string& name) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw InvalidArgumentFailure("entry " + name + " cannot be read: " + zip_strerror(zip));
        if (stat.size > MaximumEntryBytes)
            throw InvalidArgumentFailure("entry " + name + " claims " + std::to_string(stat.size) +
                                         " bytes, more than the limit of " +
                                         std::to_string(MaximumEntryBytes));
        zip_file_t* entry = zip_fopen_index(zip, index, 0);
        if (!entry) throw InvalidArgumentFailure("entry " + name + " cannot be opened: " + Why());
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        std::uint64_t filled = 0;
        std::string failure;
        for (;;) {
            // One byte past the claimed size is asked for, so that the reader reaches the entry's end
            // and checks its CRC, and an entry longer than it claims is seen.
            char spare;
            const std::uint64_t room = bytes.size() - filled;
            // For a claimed size of 5, reads of 3 and 2 bytes leave no room; the next read asks
            // for the spare byte, where 0 ends the entry and 1 means it is too long. An empty
            // entry starts with the spare read.
            zip_int64_t got =
                room ? zip_fread(entry, bytes.data() + filled, room) : zip_fread(entry, &spare, 1);
            if (got < 0) {
                zip_error_t* error = zip_file_get_error(entry);
                failure = "entry " + name + " cannot be read: " + zip_error_strerror(error);
                if (!source->failure.empty()) failure += " (" + source->failure + ")";
                break;
            }
            if (got == 0) break;
            if (!room) {
                failure = "entry " + name + " is longer than it claims";
                break;
            }
            filled += static_cast<std::uint64_t>(got);
        }
        // Failures in the loop are gathered as text rather than thrown, so that they too pass this
        // close.
        zip_fclose(entry);
        if (failure.empty() && filled != bytes.size())
            failure = "entry " + name + " is shorter than it claims";
        if (!failure.empty()) throw InvalidArgumentFailure(failure);
        return bytes;
    }

    std::string Why() {
        std::string why = zip_strerror(zip);
        if (!source->failure.empty()) why += " (" + source->failure + ")";
        return why;
    }
};

struct ContentBundle::Entry {
    struct Object {
        std::string name;
        const AssetType* type;
        std::string entryName;
        zip_uint64_t index;
        std::shared_ptr<LoadedAsset> loaded;
    };
    std::string name;
    std::vector<Object> objects;  // the asset itself, then its sub-assets
};

// Carries copies of what a decode needs and a share of the archive, so Decode can run on another
// thread and even after Unload. entry is the index in entries_ by which Keep finds the asset
// again.
struct ContentBundle::DecodeJob {
    struct Part {
        std::string name;
        const AssetType* type;
        std::string entryName;
        zip_uint64_t index;
    };
    std::size_t entry;
    std::shared_ptr<Archive> archive;
    std::vector<Part> parts;                            // the slots asked for: the asset, then its sub-assets
    std::vector<std::shared_ptr<LoadedAsset>> objects;  // filled by Decode, by slot
};

ContentBundle::ContentBundle() = default;

ContentBundle::~ContentBundle() {
    Unload();
}

namespace {

// Reads from the stream's current position to its end in pieces of up to 1 MiB. Each result is the
// starting value for the next piece, which gives the same CRC as one pass over the whole.
std::uint32_t FileCrc(InputStream& file) {
    std::vector<char> buffer(1 << 20);
    uLong crc = crc32_z(0L, Z_NULL, 0);
    while (std::size_t got = file.Read(buffer.data(), buffer.size()))
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), got);
    return static_cast<std::uint32_t>(crc);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

}  // namespace

// Failures caught inside come back as null, with the reason in error if the caller passed one. The
// CRC is compared before libzip parses anything, so a damaged file is reported as a mismatch and
// not as a broken archive.
std::shared_ptr<ContentBundle> ContentBundle::LoadFromFile(const std::string& location, std::uint32_t crc,
                                                           std::string* error) {
    auto refuse = [&](const std::string& why) -> std::shared_ptr<ContentBundle> {
        if (error) *error = why;
        return nullptr;
    };
    auto archive = std::make_shared<Archive>();
    try {
        archive->file = OpenContentFile(location);
        archive->source = std::make_unique<FileSource>();
        archive->source->file = archive->file.get();
        archive->source->size = archive->file->Size();
        if (crc != 0) {
            const std::uint32_t actual = FileCrc(*archive->file);
            if (actual != crc)
                return refuse("CRC mismatch: the file has " + Hex(actual) + ", " + Hex(crc) +
                              " was expected");
        }
    } catch (const Failure& failure) {
        return refuse(std::string(failure.KindText()) + ": " + failure.what());
    }

    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_function_create(SourceCall, archive->source.get(), &zipError);
    if (!source) {
        std::string why = ZipErrorText(zipError);
        zip_error_fini(&zipError);
        return refuse(why);
    }
    // ZIP_CHECKCONS adds libzip's stricter consistency checks on opening. On success the archive
    // takes over source, so only the failing path below frees it.
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!archive->zip) {
        std::string why = "not a bundle: " + ZipErrorText(zipError);
        // A storage failure is the real cause; libzip itself would report just a read error.
        if (!archive->source->failure.empty()) why = archive->source->failure;
        zip_error_fini(&zipError);
        zip_source_free(source);
        return refuse(why);
    }
    zip_error_fini(&zipError);

    std::shared_ptr<ContentBundle> bundle(new ContentBundle());
    bundle->location_ = location;
    try {
        const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
        std::map<std::string, zip_uint64_t, std::less<>> names;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!name) throw InvalidArgumentFailure("entry " + std::to_string(i) + " has no name");
            if (!IsInsideName(name))
                throw InvalidArgumentFailure("entry \"" + std::string(name) + "\" would leave the bundle");
            names.emplace(name, static_cast<zip_uint64_t>(i));
        }
        auto index = names.find(IndexName);
        if (index == names.end()) throw InvalidArgumentFailure("not a bundle: no " + std::string(IndexName));
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A failed stat is let through here, because Read repeats it and throws.
        if (zip_stat_index(archive->zip, index->second, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
            stat.size > MaximumIndexBytes)
            throw InvalidArgumentFailure(std::string(IndexName) + " is larger than " +
                                         std::to_string(MaximumIndexBytes) + " bytes");
        // Read wants the lock held, but nobody else has this archive yet, so none is taken.
        std::optional<JsonObject> document =
            ParseJsonObject(archive->Read(index->second, std::string(IndexName)));
        if (!document) throw InvalidArgumentFailure(std::string(IndexName) + " is empty");
        if (document->Int32("format") != 1)
            throw InvalidArgumentFailure(std::string(IndexName) + ": \"format\" must be 1");

        std::set<std::string, std::less<>> assetNames;
        // Checks one asset or sub-asset record. The type must be known and decodable and the entry
        // must exist, so a bad index fails when the bundle opens and not at the first load.
        auto object = [&](const JsonObject& record, const char* what) {
            Entry::Object made;
            made.name = record.Text("name").value_or("");
            if (made.name.empty()) throw InvalidArgumentFailure(std::string(what) + " without a name");
            const std::string typeName = record.Text("type").value_or("");
            made.type = AssetTypes::Find(typeName);
            if (!made.type || !made.type->CanDecode())
                throw InvalidArgumentFailure(std::string(what) + " " + made.name + ": \"" + typeName +
                                             "\" is not an asset type that can be loaded");
            made.entryName = record.Text("entry").value_or("");
            auto found = names.find(made.entryName);
            if (found == names.end())
                throw InvalidArgumentFailure(std::string(what) + " " + made.name + ": no entry \"" +
                                             made.entryName + "\"");
            made.index = found->second;
            return made;
        };
        for (const auto& record :
             document->ObjectArray("assets").value_or(std::vector<std::optional<JsonObject>>{})) {
            if (!record) throw InvalidArgumentFailure("an asset of " + std::string(IndexName) + " is null");
            Entry entry;
            entry.objects.push_back(object(*record, "asset"));
            entry.name = entry.objects.front().name;
            // Only the assets' own names have to differ, since Find searches those; sub-assets are
            // reached through their asset.
            if (!assetNames.insert(entry.name).second)
                throw InvalidArgumentFailure("asset " + entry.name + " is listed twice");
            for (const auto& sub :
                 record->ObjectArray("subAssets").value_or(std::vector<std::optional<JsonObject>>{})) {
                if (!sub) throw InvalidArgumentFailure("a sub-asset of " + entry.name + " is null");
                entry.objects.push_back(object(*sub, "sub-asset"));
            }
            bundle->entries_.push_back(std::move(entry));
        }
    } catch (const Failure& failure) {
        // The archive is not the bundle's yet: dropping it here closes the file.
        return refuse(failure.what());
    }
    bundle->archive_ = std::move(archive);
    return bundle;
}

std::vector<std::string> ContentBundle::AssetNames() const {
    std::vector<std::string> names;
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
}

const ContentBundle::Entry* ContentBundle::Find(std::string_view name) const {
    for (const Entry& entry : entries_)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::shared_ptr<ContentBundle::DecodeJob> ContentBundle::PrepareDecode(std::string_view name,
                                                                       bool withSubAssets) const {
    const Entry* entry = Find(name);
    if (!entry || !loaded_) return nullptr;
    auto job = std::make_shared<DecodeJob>();
    // entry points into entries_, so the difference is its index there.
    job->entry = static_cast<std::size_t>(entry - entries_.data());
    {
        // archiveLock_ guards the pointer only; reads from the archive are guarded by its own
        // mutex.
        std::lock_guard lock(archiveLock_);
        job->archive = archive_;
    }
    if (!job->archive) return nullptr;
    // Parts are added from slot 0 up without gaps, so a slot number means the same object in the
    // job and in the entry. Keep relies on this.
    const std::size_t count = withSubAssets ? entry->objects.size() : 1;
    for (std::size_t slot = 0; slot < count; ++slot) {
        const Entry::Object& object = entry->objects[slot];
        job->parts.push_back({object.name, object.type, object.entryName, object.index});
    }
    return job;
}

void ContentBundle::Decode(DecodeJob& job) {
    job.objects.clear();
    for (const DecodeJob::Part& part : job.parts) {
        std::string bytes;
        {
            // Held for the read only, so decoders of several jobs can run side by side.
            std::lock_guard lock(job.archive->mutex);
            bytes = job.archive->Read(part.index, part.entryName);
        }
        job.objects.push_back(part.type->Decode({part.name, part.type, std::move(bytes)}));
    }
}

// Fills the slots that are still empty and returns all the entry has loaded, in slot order. If two
// jobs decoded the same asset, the first one kept wins and the other object is dropped, so callers
// share one. With slot 0 loaded and a job of three objects, slots 1 and 2 are filled and three
// objects come back. No list means the bundle is unloaded or there is no job.
std::optional<std::vector<std::shared_ptr<LoadedAsset>>> ContentBundle::Keep(
    const std::shared_ptr<DecodeJob>& job) {
    if (!loaded_ || !job) return std::nullopt;
    Entry& entry = entries_[job->entry];
    std::vector<std::shared_ptr<LoadedAsset>> kept;
    for (std::size_t slot = 0; slot < entry.objects.size(); ++slot) {
        Entry::Object& object = entry.objects[slot];
        if (!object.loaded && slot < job->objects.size() && job->objects[slot]) {
            object.loaded = job->objects[slot];
            object.loaded->OnKept(*this);
        }
        if (object.loaded) kept.push_back(object.loaded);
    }
    return kept;
}

std::vector<std::shared_ptr<LoadedAsset>> ContentBundle::Filter(
    const std::vector<std::shared_ptr<LoadedAsset>>& objects, const AssetType& type) const {
    std::vector<std::shared_ptr<LoadedAsset>> matching;
    for (const auto& object : objects)
        if (object && object->Type().IsA(type)) matching.push_back(object);
    return matching;
}

// Decodes the asset without its sub-assets, unless it is loaded already. An object of the wrong
// type gives null but stays kept, so a later call with a fitting type needs no decoding.
std::shared_ptr<LoadedAsset> ContentBundle::LoadAsset(std::string_view name, const AssetType& type) {
    const Entry* entry = Find(name);
    if (!loaded_ || !entry) return nullptr;
    std::shared_ptr<LoadedAsset> object = entry->objects.front().loaded;
    if (!object) {
        std::shared_ptr<DecodeJob> job = PrepareDecode(name, false);
        if (!job) return nullptr;
        Decode(*job);
        auto kept = Keep(job);
        if (!kept || kept->empty()) return nullptr;
        object = kept->front();
    }
    return object->Type().IsA(type) ? object : nullptr;
}

// An empty list means that no object is of the type; no list at all means that the bundle is
// unloaded or lacks the asset.
std::optional<std::vector<std::shared_ptr<LoadedAsset>>> ContentBundle::LoadAssetWithSubAssets(
    std::string_view name, const AssetType& type) {
    const Entry* entry = Find(name);
    if (!loaded_ || !entry) return std::nullopt;
    bool whole = true;
    for (const auto& object : entry->objects) whole = whole && object.loaded;
    // The job is needed even when everything is loaded, because Keep finds the entry through it;
    // its objects then stay empty and Keep returns what is there. If one slot is missing, the
    // whole entry is decoded and Keep takes only the missing ones.
    std::shared_ptr<DecodeJob> job = PrepareDecode(name, !whole);
    if (!job) return std::nullopt;
    if (!whole)
        Decode(*job);
    else
        job->parts.clear();
    auto kept = Keep(job);
    if (!kept) return std::nullopt;
    return Filter(*kept, type);
}

// Reads an entry by name whether or not the index lists it. The local share keeps the archive open
// if Unload runs meanwhile; a call after Unload throws.
std::string ContentBundle::ReadEntry(std::string_view path) const {
    std::shared_ptr<Archive> archive;
    {
        std::lock_guard lock(archiveLock_);
        archive = archive_;
    }
    if (!archive) throw InvalidArgumentFailure("The bundle " + location_ + " is unloaded.");
    std::lock_guard lock(archive->mutex);
    const zip_int64_t index = zip_name_locate(archive->zip, std::string(path).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        throw InvalidArgumentFailure("The bundle " + location_ + " has no entry " + std::string(path));
    return archive->Read(static_cast<zip_uint64_t>(index), std::string(path));
}

// Does its work once, so the destructor may follow an explicit call. loaded_ is cleared first, so
// a LoadAsset or Keep reached while objects are being destroyed gets nothing.
void ContentBundle::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    for (Entry& entry : entries_)
        for (auto& object : entry.objects)
            if (object.loaded) {
                // Others may still share the object, so it is destroyed explicitly and not just
                // let go.
                object.loaded->Destroy();
                object.loaded.reset();
            }
    std::shared_ptr<Archive> closing;
    {
        std::lock_guard lock(archiveLock_);
        // Moved out under the lock but released after it, so closing the file does not hold up a
        // caller waiting for the pointer.
        closing = std::move(archive_);
    }
    // The file closes here, or when the last running read lets go of it.
}

}  // namespace Quillfen::Boot::Platform
