// One file held in memory, served through the files seam under one path, for the targets whose reader
// opens a file by location (content bundles): writing every input to disk would cost more than the
// read it feeds. Every other path goes to the real file system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/failure.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Fuzzing {

class MemoryInputStream : public Platform::InputStream {
public:
    explicit MemoryInputStream(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - static_cast<std::size_t>(position_));
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    std::uint64_t Size() override { return bytes_.size(); }
    // Past the end is where a real file would stand too: reads there give nothing.
    void Seek(std::uint64_t offset) override { position_ = std::min<std::uint64_t>(offset, bytes_.size()); }

private:
    std::string_view bytes_;
    std::uint64_t position_ = 0;
};

class OneMemoryFile : public Platform::FileSystem {
public:
    explicit OneMemoryFile(std::string path) : path_(std::move(path)) {}
    // The bytes the path holds until the next call; they must outlive every stream opened on them.
    void Set(std::string_view bytes) { bytes_ = bytes; }
    const std::string& Path() const { return path_; }

    bool IsFile(const std::string& path) override { return path == path_ || Real().IsFile(path); }
    bool IsDirectory(const std::string& path) override { return path != path_ && Real().IsDirectory(path); }
    std::uint64_t Length(const std::string& path) override {
        return path == path_ ? bytes_.size() : Real().Length(path);
    }
    std::string ReadAll(const std::string& path) override {
        return path == path_ ? std::string(bytes_) : Real().ReadAll(path);
    }
    std::string ReadPrefix(const std::string& path, std::uint64_t limit) override {
        if (path != path_) return Real().ReadPrefix(path, limit);
        return std::string(
            bytes_.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes_.size()))));
    }
    std::unique_ptr<Platform::InputStream> OpenRead(const std::string& path) override {
        if (path == path_) return std::make_unique<MemoryInputStream>(bytes_);
        return Real().OpenRead(path);
    }
    std::unique_ptr<Platform::OutputStream> Create(const std::string& path) override {
        return Real().Create(path);
    }
    void Replace(const std::string& from, const std::string& to) override { Real().Replace(from, to); }
    void Move(const std::string& from, const std::string& to) override { Real().Move(from, to); }
    void Copy(const std::string& from, const std::string& to) override { Real().Copy(from, to); }
    void DeleteFile(const std::string& path) override { Real().DeleteFile(path); }
    void CreateDirectories(const std::string& path) override { Real().CreateDirectories(path); }
    std::vector<std::string> ListDirectories(const std::string& path) override {
        return Real().ListDirectories(path);
    }
    std::vector<std::string> ListFiles(const std::string& path) override { return Real().ListFiles(path); }
    void DeleteRecursive(const std::string& path) override { Real().DeleteRecursive(path); }
    void SyncDirectory(const std::string& path) override { Real().SyncDirectory(path); }
    void SyncFile(const std::string& path) override { Real().SyncFile(path); }

private:
    static Platform::FileSystem& Real() { return Platform::RealFiles(); }
    std::string path_;
    std::string_view bytes_;
};

}  // namespace Quillfen::Boot::Fuzzing
