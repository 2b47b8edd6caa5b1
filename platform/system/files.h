// File and folder operations the subsystems need, behind one interface so that tests can wrap the
// real file system and inject input/output or access-denied failures (tests run as root, so file
// modes cannot deny anything). Every operation raises a platform failure (failure.h) when it fails.
//
// POSIX has no sharing modes: a file is opened with the least access the operation needs (read-only
// for reads, write-only for creation), which is what "shared with nobody" and "readers but not
// writers" come to on this platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform {

// A file opened for streamed reading.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Reads up to `size` bytes; gives 0 at the end of the file.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Random access, for readers that must go back and forth in one open file (a zip archive read
    // from the file that was checked): the length of the opened file, and moving the read position
    // to `offset` bytes from its start. Streams that cannot raise NotSupportedFailure.
    virtual std::uint64_t Size();
    virtual void Seek(std::uint64_t offset);
    // The open file's descriptor, for a copy the kernel makes itself (the read position moves with
    // it), or -1 for a stream that has none or must see every read itself.
    virtual int FileDescriptor() const { return -1; }
};

// A file being written. Close flushes to the storage device when asked to; the destructor closes
// without flushing and reports nothing.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void Write(std::string_view bytes) = 0;
    // Forces what was written through to the storage device (fsync).
    virtual void Flush() = 0;
    virtual void Close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool IsFile(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    virtual std::uint64_t Length(const std::string& path) = 0;
    virtual std::string ReadAll(const std::string& path) = 0;
    // Reads at most `limit` bytes from the start of the file.
    virtual std::string ReadPrefix(const std::string& path, std::uint64_t limit) = 0;
    virtual std::unique_ptr<InputStream> OpenRead(const std::string& path) = 0;
    // Creates the file (replacing an old one) opened for writing only.
    virtual std::unique_ptr<OutputStream> Create(const std::string& path) = 0;
    // Puts `from` in place of the existing file `to` in one step.
    virtual void Replace(const std::string& from, const std::string& to) = 0;
    // Moves `from` to `to`, which must not exist.
    virtual void Move(const std::string& from, const std::string& to) = 0;
    // Copies a file, replacing the target, and flushes the copy to the storage device.
    virtual void Copy(const std::string& from, const std::string& to) = 0;
    // Deletes a file; a folder at `path` is refused.
    virtual void DeleteFile(const std::string& path) = 0;
    virtual void CreateDirectories(const std::string& path) = 0;
    // Names (not paths) of the sub-folders, and of the files, of a folder.
    virtual std::vector<std::string> ListDirectories(const std::string& path) = 0;
    virtual std::vector<std::string> ListFiles(const std::string& path) = 0;
    // Deletes a folder with everything in it.
    virtual void DeleteRecursive(const std::string& path) = 0;
    // Forces a folder's entries (creations, renames) through to the storage device.
    virtual void SyncDirectory(const std::string& path) = 0;
    // Forces an existing file's bytes through to the storage device.
    virtual void SyncFile(const std::string& path) = 0;
};

// The file system that every subsystem uses: the real one unless a test has installed another.
FileSystem& Files();
// The real file system, for wrappers that delegate to it.
FileSystem& RealFiles();

// Installs a file system for the life of the object (tests only).
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& files);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

// Joins two path pieces with "/" (a piece that is empty leaves the other unchanged).
std::string PathJoin(std::string_view base, std::string_view relative);

// Writes `bytes` durably to `path`: through "<path>.tmp", created, written, flushed to the device
// and closed, then put in place in one step, and the folder synced so the rename survives a power
// cut. A failure at any step leaves an existing `path` whole.
void WriteFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes);

}  // namespace Quillfen::Boot::Platform
