// A file system that delegates to the real one and raises an injected failure when an operation
// (by name) meets a path that contains a given text, or holds such an operation until the test lets
// it go (for work caught in the middle on a worker thread). Installed for the life of the object.
//
// Operation names: "IsFile", "IsDirectory", "Length", "ReadAll", "ReadPrefix", "OpenRead", "Read" and
// "Seek" (on a stream that OpenRead gave; such a stream gives no descriptor, so even a copy that the
// kernel would make goes through its Read), "Create", "Write", "Flush", "Close", "Replace", "Move",
// "Copy", "DeleteFile", "CreateDirectories",
// "ListDirectories", "ListFiles", "DeleteRecursive", "SyncDirectory", "SyncFile".
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/failure.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Testing {

class FaultyFiles : public Platform::FileSystem {
public:
    FaultyFiles();
    ~FaultyFiles() override;

    // From now on, `operation` on a path containing `pathPart` raises a failure of `kind`.
    void Fail(std::string operation, std::string pathPart,
              Platform::FailureKind kind = Platform::FailureKind::InputOutput);
    void Clear() {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    // From now on, `operation` on a path containing `pathPart` waits, before it starts, until
    // LetGo; WaitUntilHeld waits (up to 30 s) until one is waiting and tells whether one is.
    void Hold(std::string operation, std::string pathPart);
    bool WaitUntilHeld();
    void LetGo();
    // How often each operation was called (any path).
    int Calls(const std::string& operation) const;

    void Check(const std::string& operation, const std::string& path);

    bool IsFile(const std::string& path) override;
    bool IsDirectory(const std::string& path) override;
    std::uint64_t Length(const std::string& path) override;
    std::string ReadAll(const std::string& path) override;
    std::string ReadPrefix(const std::string& path, std::uint64_t limit) override;
    std::unique_ptr<Platform::InputStream> OpenRead(const std::string& path) override;
    std::unique_ptr<Platform::OutputStream> Create(const std::string& path) override;
    void Replace(const std::string& from, const std::string& to) override;
    void Move(const std::string& from, const std::string& to) override;
    void Copy(const std::string& from, const std::string& to) override;
    void DeleteFile(const std::string& path) override;
    void CreateDirectories(const std::string& path) override;
    std::vector<std::string> ListDirectories(const std::string& path) override;
    std::vector<std::string> ListFiles(const std::string& path) override;
    void DeleteRecursive(const std::string& path) override;
    void SyncDirectory(const std::string& path) override;
    void SyncFile(const std::string& path) override;

private:
    struct Fault {
        std::string operation;
        std::string pathPart;
        Platform::FailureKind kind;
    };
    std::vector<Fault> faults_;
    std::vector<Fault> holds_;
    int held_ = 0;
    bool letGo_ = false;
    std::condition_variable changed_;
    mutable std::mutex mutex_;  // the downloader checks files on a worker thread
    std::vector<std::string> calls_;
    Platform::ScopedFileSystem scope_;
};

}  // namespace Quillfen::Boot::Testing
