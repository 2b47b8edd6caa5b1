/*
 * Implements file access on POSIX calls, turning a failed call into a raised failure that names
 * the operation and the path. Callers reach it through Files(), which gives the real file system
 * unless a ScopedFileSystem has put another in its place. Open streams hold their descriptor in a
 * Descriptor, so it is closed on every path, including when a failure is raised.
 * WriteFileAtomically works through the FileSystem interface alone, so it also runs on a
 * substitute.
 */
#include "platform/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

namespace {

// A descriptor that is closed on every path; Close reports a failed close, the destructor does not.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close(const std::string& path) {
        int fd = fd_;
        // Cleared before the close, so that the destructor does not close the same number again
        // when this raises; by then it could belong to another open file. A second Close does
        // nothing.
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) RaiseErrno(errno, "close " + path);
    }

private:
    int fd_;
};

int OpenOrRaise(const std::string& path, int flags, mode_t mode = 0644) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec. The mode
    // matters just when O_CREAT makes a new file.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) RaiseErrno(errno, "open " + path);
    return fd;
}

void WriteAllOrRaise(int fd, std::string_view bytes, const std::string& path) {
    // write may take fewer bytes than it was offered: if 4 of 10 are taken, the next round offers
    // the remaining 6. A call interrupted by a signal is repeated with the same bytes.
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            RaiseErrno(errno, "write " + path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Returns what one successful read gives, which may be less than size; for a nonzero size, 0 means
// the end of the file.
std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::string& path) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) RaiseErrno(errno, "read " + path);
    }
}

bool StatIs(const std::string& path, mode_t type) {
    // stat follows symbolic links, so a link to a file counts as a file. A path that cannot be
    // examined gives false, not a failure.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

class FileInput : public InputStream {
public:
    explicit FileInput(const std::string& path) : path_(path), fd_(OpenOrRaise(path, O_RDONLY)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        return ReadSome(fd_.Get(), buffer, size, path_);
    }
    std::uint64_t Size() override {
        struct stat info {};
        if (::fstat(fd_.Get(), &info) != 0) RaiseErrno(errno, "length " + path_);
        return static_cast<std::uint64_t>(info.st_size);
    }
    void Seek(std::uint64_t offset) override {
        // off_t is signed, so an offset above INT64_MAX is refused before the cast. lseek has not
        // run in that case and errno means nothing, hence the explicit EINVAL.
        if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
            ::lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0)
            RaiseErrno(offset > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno, "seek " + path_);
    }
    int FileDescriptor() const override { return fd_.Get(); }

private:
    std::string path_;
    Descriptor fd_;
};

class FileOutput : public OutputStream {
public:
    // An existing file is emptied as soon as it is opened, before the first Write.
    explicit FileOutput(const std::string& path)
        : path_(path), fd_(OpenOrRaise(path, O_WRONLY | O_CREAT | O_TRUNC)) {}
    void Write(std::string_view bytes) override { WriteAllOrRaise(fd_.Get(), bytes, path_); }
    void Flush() override {
        if (::fsync(fd_.Get()) != 0) RaiseErrno(errno, "fsync " + path_);
    }
    // Reports a failed close; a stream destroyed without Close drops that error.
    void Close() override { fd_.Close(path_); }

private:
    std::string path_;
    Descriptor fd_;
};

std::vector<std::string> ListEntries(const std::string& path, bool directories) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) RaiseErrno(errno, "list " + path);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = PathJoin(path, name);
        struct stat info {};
        // An entry that can no longer be examined, such as one deleted since readdir, is left out.
        // lstat does not follow links, so a symbolic link appears in neither the folder list nor
        // the file list.
        if (::lstat(full.c_str(), &info) != 0) continue;
        if (directories ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void DeleteTree(const std::string& path) {
    struct stat info {};
    // lstat sees a symbolic link as itself, so a link to a folder is unlinked and the folder's
    // contents stay.
    if (::lstat(path.c_str(), &info) != 0) RaiseErrno(errno, "delete " + path);
    if (S_ISDIR(info.st_mode)) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) RaiseErrno(errno, "delete " + path);
        // The names are collected and the folder closed before anything is deleted, so entries do
        // not change under readdir and deep trees do not hold one open folder per level. The
        // children go first because rmdir takes only an empty folder.
        std::vector<std::string> children;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") children.push_back(PathJoin(path, name));
        }
        ::closedir(dir);
        for (const auto& child : children) DeleteTree(child);
        if (::rmdir(path.c_str()) != 0) RaiseErrno(errno, "delete " + path);
    } else if (::unlink(path.c_str()) != 0) {
        RaiseErrno(errno, "delete " + path);
    }
}

// Gives "a" for "a/b", "/" for "/b" and "." for "b". "." and "/" are their own parents, which ends
// the recursion in CreateDirectories.
std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

class RealFileSystem : public FileSystem {
public:
    bool IsFile(const std::string& path) override { return StatIs(path, S_IFREG); }
    bool IsDirectory(const std::string& path) override { return StatIs(path, S_IFDIR); }

    std::uint64_t Length(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) RaiseErrno(errno, "length " + path);
        if (!S_ISREG(info.st_mode)) Raise(FailureKind::InputOutput, "not a file: " + path);
        return static_cast<std::uint64_t>(info.st_size);
    }

    std::string ReadAll(const std::string& path) override { return ReadPrefix(path, UINT64_MAX); }

    std::string ReadPrefix(const std::string& path, std::uint64_t limit) override {
        // Opening a folder read-only can succeed and fail only at the first read, so folders are
        // turned away here with a clear message.
        if (IsDirectory(path)) Raise(FailureKind::InputOutput, "not a file: " + path);
        Descriptor fd(OpenOrRaise(path, O_RDONLY));
        std::string bytes;
        // Reserve what the file holds (up to the limit) so a large read does not grow by copying.
        struct stat info {};
        // The size is just a hint for the reservation; the loop below still reads to the end of
        // the file or the limit, even if fstat fails.
        if (::fstat(fd.Get(), &info) == 0 && info.st_size > 0)
            bytes.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(info.st_size))));
        char buffer[65536];
        while (bytes.size() < limit) {
            // Never asks for more than the limit leaves: with a limit of 70000, full reads ask for
            // 65536 bytes and then 4464.
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
            std::size_t got = ReadSome(fd.Get(), buffer, want, path);
            if (got == 0) break;
            bytes.append(buffer, got);
        }
        return bytes;
    }

    std::unique_ptr<InputStream> OpenRead(const std::string& path) override {
        if (IsDirectory(path)) Raise(FailureKind::InputOutput, "not a file: " + path);
        return std::make_unique<FileInput>(path);
    }

    std::unique_ptr<OutputStream> Create(const std::string& path) override {
        return std::make_unique<FileOutput>(path);
    }

    void Replace(const std::string& from, const std::string& to) override {
        // rename would also succeed without a target, so the check is what makes Replace demand
        // one. The rename swaps the file in one step: a reader opening the path finds the old
        // content or the new.
        if (!IsFile(to)) Raise(FailureKind::InputOutput, "replace: no file " + to);
        if (::rename(from.c_str(), to.c_str()) != 0) RaiseErrno(errno, "replace " + to);
    }

    void Move(const std::string& from, const std::string& to) override {
        struct stat info {};
        // rename would silently overwrite a file, so an existing target is refused first. With
        // lstat, even a link that points nowhere counts as existing.
        if (::lstat(to.c_str(), &info) == 0) Raise(FailureKind::InputOutput, "move: target exists " + to);
        if (::rename(from.c_str(), to.c_str()) != 0) RaiseErrno(errno, "move " + from);
    }

    void Copy(const std::string& from, const std::string& to) override {
        auto input = OpenRead(from);
        FileOutput output(to);
        std::string buffer(1 << 20, '\0');
        while (std::size_t got = input->Read(buffer.data(), buffer.size()))
            output.Write(std::string_view(buffer.data(), got));
        // Flushed and closed explicitly so that a late write error is raised instead of being lost
        // in the destructor.
        output.Flush();
        output.Close();
    }

    void DeleteFile(const std::string& path) override {
        if (IsDirectory(path)) Raise(FailureKind::InputOutput, "delete: a folder: " + path);
        if (::unlink(path.c_str()) != 0) RaiseErrno(errno, "delete " + path);
    }

    void CreateDirectories(const std::string& path) override {
        if (path.empty() || IsDirectory(path)) return;
        std::string parent = ParentOf(path);
        // Parents are made first: for "a/b" with neither present, "a" and then "a/b". EEXIST is
        // accepted if a folder is there now, as when another process made it in between.
        if (parent != path) CreateDirectories(parent);
        if (::mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && IsDirectory(path)))
            RaiseErrno(errno, "create folder " + path);
    }

    std::vector<std::string> ListDirectories(const std::string& path) override {
        return ListEntries(path, true);
    }
    std::vector<std::string> ListFiles(const std::string& path) override { return ListEntries(path, false); }

    void DeleteRecursive(const std::string& path) override { DeleteTree(path); }

    void SyncDirectory(const std::string& path) override {
        // Syncing the folder itself makes its entries durable, such as a name just changed by a
        // rename.
        Descriptor fd(OpenOrRaise(path, O_RDONLY | O_DIRECTORY));
        if (::fsync(fd.Get()) != 0) RaiseErrno(errno, "fsync " + path);
        fd.Close(path);
    }

    void SyncFile(const std::string& path) override {
        Descriptor fd(OpenOrRaise(path, O_RDONLY));
        if (::fsync(fd.Get()) != 0) RaiseErrno(errno, "fsync " + path);
        fd.Close(path);
    }
};

RealFileSystem realFiles;
FileSystem* currentFiles = &realFiles;

}  // namespace

std::uint64_t InputStream::Size() {
    // The default for streams that do not override it; FileInput overrides both Size and Seek.
    throw NotSupportedFailure("This stream has no length.");
}
void InputStream::Seek(std::uint64_t) {
    throw NotSupportedFailure("This stream cannot seek.");
}

FileSystem& Files() {
    return *currentFiles;
}
FileSystem& RealFiles() {
    return realFiles;
}

// Keeps a pointer to the given file system, which must outlive the scope. Nested scopes must end
// in reverse order, as each restores the one it found.
ScopedFileSystem::ScopedFileSystem(FileSystem& files) : previous_(currentFiles) {
    currentFiles = &files;
}
ScopedFileSystem::~ScopedFileSystem() {
    currentFiles = previous_;
}

// Puts one slash between the parts: "a" and "b", or "a/" and "b", give "a/b". An empty part adds
// no slash.
std::string PathJoin(std::string_view base, std::string_view relative) {
    if (base.empty()) return std::string(relative);
    if (relative.empty()) return std::string(base);
    std::string joined(base);
    if (joined.back() != '/') joined += '/';
    joined += relative;
    return joined;
}

void WriteFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes) {
    // The temporary file sits in the same folder as the target, because rename cannot cross file
    // systems. It is flushed and closed before the rename, so the final name does not come to
    // stand for half-written content.
    const std::string temporary = path + ".tmp";
    {
        auto output = files.Create(temporary);
        output->Write(bytes);
        output->Flush();
        output->Close();
    }
    // Replace demands an existing target and Move refuses one, so the choice depends on whether
    // the file is there.
    if (files.IsFile(path))
        files.Replace(temporary, path);
    else
        files.Move(temporary, path);
    files.SyncDirectory(ParentOf(path));
}

}  // namespace Quillfen::Boot::Platform
