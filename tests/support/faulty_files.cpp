/*
 * Puts a check between the code under test and the real files. An operation calls Check with its
 * name and a path, and goes on to RealFiles() only when Check returns. OpenRead and Create wrap
 * the real stream, so later stream calls come back to the Check of the same owner. The rules and
 * the call log are shared by the test and worker threads under mutex_, while changed_ tells of
 * operations held or let go.
 */
#include "tests/support/faulty_files.h"

#include <algorithm>

namespace Quillfen::Boot::Testing {

using Platform::RealFiles;

namespace {

// Keeps a reference to its FaultyFiles, so the stream must not outlive it. path_ is the path given
// to Create: after a Replace or Move the rules are still matched against that old path.
class FaultyOutput : public Platform::OutputStream {
public:
    FaultyOutput(FaultyFiles& owner, std::string path, std::unique_ptr<Platform::OutputStream> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
    void Write(std::string_view bytes) override {
        owner_.Check("Write", path_);
        inner_->Write(bytes);
    }
    void Flush() override {
        owner_.Check("Flush", path_);
        inner_->Flush();
    }
    void Close() override {
        // An injected failure leaves the real stream unclosed, as inner_->Close() is not reached;
        // likewise a failed Write passes no bytes on.
        owner_.Check("Close", path_);
        inner_->Close();
    }

private:
    FaultyFiles& owner_;
    std::string path_;
    std::unique_ptr<Platform::OutputStream> inner_;
};

class FaultyInput : public Platform::InputStream {
public:
    FaultyInput(FaultyFiles& owner, std::string path, std::unique_ptr<Platform::InputStream> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        owner_.Check("Read", path_);
        return inner_->Read(buffer, size);
    }
    // Size has no Check, so it is neither logged nor held and cannot be made to fail.
    std::uint64_t Size() override { return inner_->Size(); }
    void Seek(std::uint64_t offset) override {
        owner_.Check("Seek", path_);
        inner_->Seek(offset);
    }

private:
    FaultyFiles& owner_;
    std::string path_;
    std::unique_ptr<Platform::InputStream> inner_;
};

}  // namespace

FaultyFiles::FaultyFiles() : scope_(*this) {}
// A held operation is let go first: it runs on a worker thread that would otherwise wait for ever.
FaultyFiles::~FaultyFiles() {
    LetGo();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_ == 0; });
}

void FaultyFiles::Fail(std::string operation, std::string pathPart, Platform::FailureKind kind) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(operation), std::move(pathPart), kind});
}

int FaultyFiles::Calls(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), operation));
}

void FaultyFiles::Hold(std::string operation, std::string pathPart) {
    std::lock_guard lock(mutex_);
    // A hold reuses the Fault struct; its kind is filler that Check never reads.
    holds_.push_back({std::move(operation), std::move(pathPart), Platform::FailureKind::InputOutput});
}

bool FaultyFiles::WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_ > 0; });
}

void FaultyFiles::LetGo() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a thread in Check cannot miss it between testing letGo_ and
        // going to sleep.
        letGo_ = true;
        holds_.clear();
    }
    changed_.notify_all();
}

void FaultyFiles::Check(const std::string& operation, const std::string& path) {
    std::unique_lock lock(mutex_);
    // Logged before holds and faults are looked at, so Calls also counts operations that are still
    // held or that fail.
    calls_.push_back(operation);
    for (const auto& hold : holds_) {
        if (hold.operation != operation || path.find(hold.pathPart) == std::string::npos) continue;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return letGo_; });
        --held_;
        // LetGo may have cleared holds_ during the wait, so the loop must not touch its iterator
        // or `hold` again.
        break;
    }
    // Read after the wait, so a released operation can still fail, even by a fault added while it
    // was held. The first match in the order of the Fail calls decides the kind.
    for (const auto& fault : faults_)
        if (fault.operation == operation && path.find(fault.pathPart) != std::string::npos)
            Platform::Raise(fault.kind, "injected " + operation + " failure: " + path);
}

bool FaultyFiles::IsFile(const std::string& p) {
    Check("IsFile", p);
    return RealFiles().IsFile(p);
}
bool FaultyFiles::IsDirectory(const std::string& p) {
    Check("IsDirectory", p);
    return RealFiles().IsDirectory(p);
}
std::uint64_t FaultyFiles::Length(const std::string& p) {
    Check("Length", p);
    return RealFiles().Length(p);
}
std::string FaultyFiles::ReadAll(const std::string& p) {
    Check("ReadAll", p);
    return RealFiles().ReadAll(p);
}
std::string FaultyFiles::ReadPrefix(const std::string& p, std::uint64_t limit) {
    Check("ReadPrefix", p);
    return RealFiles().ReadPrefix(p, limit);
}
std::unique_ptr<Platform::InputStream> FaultyFiles::OpenRead(const std::string& p) {
    Check("OpenRead", p);
    return std::make_unique<FaultyInput>(*this, p, RealFiles().OpenRead(p));
}
std::unique_ptr<Platform::OutputStream> FaultyFiles::Create(const std::string& p) {
    Check("Create", p);
    return std::make_unique<FaultyOutput>(*this, p, RealFiles().Create(p));
}
void FaultyFiles::Replace(const std::string& from, const std::string& to) {
    // Only the target is matched, here and in Move and Copy: for a.part to a.bin, a fault on
    // ".part" does not fire but one on ".bin" does.
    Check("Replace", to);
    RealFiles().Replace(from, to);
}
void FaultyFiles::Move(const std::string& from, const std::string& to) {
    Check("Move", to);
    RealFiles().Move(from, to);
}
void FaultyFiles::Copy(const std::string& from, const std::string& to) {
    Check("Copy", to);
    RealFiles().Copy(from, to);
}
void FaultyFiles::DeleteFile(const std::string& p) {
    Check("DeleteFile", p);
    RealFiles().DeleteFile(p);
}
void FaultyFiles::CreateDirectories(const std::string& p) {
    Check("CreateDirectories", p);
    RealFiles().CreateDirectories(p);
}
std::vector<std::string> FaultyFiles::ListDirectories(const std::string& p) {
    Check("ListDirectories", p);
    return RealFiles().ListDirectories(p);
}
std::vector<std::string> FaultyFiles::ListFiles(const std::string& p) {
    Check("ListFiles", p);
    return RealFiles().ListFiles(p);
}
void FaultyFiles::DeleteRecursive(const std::string& p) {
    Check("DeleteRecursive", p);
    RealFiles().DeleteRecursive(p);
}
void FaultyFiles::SyncDirectory(const std::string& p) {
    Check("SyncDirectory", p);
    RealFiles().SyncDirectory(p);
}
void FaultyFiles::SyncFile(const std::string& p) {
    Check("SyncFile", p);
    RealFiles().SyncFile(p);
}

}  // namespace Quillfen::Boot::Testing
