#include "tools/patch_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "build_settings.h"
#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/core/text.h"
#include "platform/system/files.h"
#include "tools/command_line.h"
#include "tools/throwaway_certificates.h"

namespace Quillfen::Boot::Tools {

namespace fs = std::filesystem;
using Platform::FailureKind;
using Platform::Raise;

// ---- Faults ----

std::string_view FaultModeName(Fault::Mode mode) {
    // Without a default case a compiler can warn about a new mode that has no name here; the
    // return after the switch covers values outside the enumeration. Handle writes these words to
    // the log.
    switch (mode) {
        case Fault::Mode::None:
            return "none";
        case Fault::Mode::Error:
            return "error";
        case Fault::Mode::Stall:
            return "stall";
        case Fault::Mode::Truncate:
            return "truncate";
    }
    return "none";
}

// All or nothing: the first bad entry sets `error` and no table comes back. A later entry for the
// same target replaces the earlier one, so "files=stall" followed by "files=none" leaves the files
// without a fault.
std::optional<FaultTable> FaultTable::Parse(const std::vector<std::string>& faults, std::string& error) {
    FaultTable table;
    for (const std::string& text : faults) {
        // The first '=' splits the entry, so a target cannot contain one: "a/b.bin=error:503"
        // gives the target "a/b.bin" and the mode "error:503". Without any '=' both parts stay
        // empty and the last branch below refuses the entry.
        std::size_t equals = text.find('=');
        std::string target = equals == std::string::npos ? "" : text.substr(0, equals);
        std::string mode = equals == std::string::npos ? "" : text.substr(equals + 1);
        Fault fault;
        if (mode == "none") {
            fault.mode = Fault::Mode::None;
        } else if (mode == "stall") {
            fault.mode = Fault::Mode::Stall;
        } else if (mode == "truncate") {
            fault.mode = Fault::Mode::Truncate;
        } else if (mode == "error" || mode.starts_with("error:")) {
            fault.mode = Fault::Mode::Error;
            if (mode != "error") {
                // Six is the length of "error:", so "error:503" yields 503, while "error:302" is
                // refused as out of range. A plain "error" skips this and keeps the status that
                // Fault starts with.
                auto status = ParseWholeNumber(std::string_view(mode).substr(6), 400, 599);
                if (!status) {
                    error = "fault \"" + text + "\": the error status must be from 400 to 599";
                    return std::nullopt;
                }
                fault.status = static_cast<int>(*status);
            }
        } else {
            error = "fault \"" + text +
                    "\" is not TARGET=MODE with MODE one of error, error:CODE, stall, "
                    "truncate, none";
            return std::nullopt;
        }
        // Reached only with a valid mode, as in "=stall". A target that matches no file is
        // accepted and simply never takes effect.
        if (target.empty()) {
            error = "fault \"" + text + "\" names no target (status, files or a file's path)";
            return std::nullopt;
        }
        table.faults_[target] = fault;
    }
    return table;
}

Fault FaultTable::ForStatus() const {
    auto found = faults_.find("status");
    return found == faults_.end() ? Fault{} : found->second;
}

Fault FaultTable::ForFile(const std::string& path) const {
    // A file's own entry wins over "files", even when it says none: with "files=stall" and
    // "a.bin=none" every file stalls except a.bin.
    if (auto found = faults_.find(path); found != faults_.end()) return found->second;
    auto found = faults_.find("files");
    return found == faults_.end() ? Fault{} : found->second;
}

namespace {

// ---- The build's addresses ----

struct Endpoint {
    // Kept in lower case, because Handle lowers the Host header and then compares exactly.
    std::string host;
    int port = 443;
};

struct StatusAddress {
    Endpoint endpoint;
    std::string path;
};

// The host, port and path of the build's status address ("https://host[:port]/path").
StatusAddress BuildStatusAddress() {
    const std::string url = QUILLFEN_STATUS_URL;
    // The build's status address must carry a scheme; the search for the path's slash starts after
    // "://" so that it does not stop at the scheme's own slashes.
    std::size_t start = url.find("://") + 3;
    std::size_t slash = url.find('/', start);
    StatusAddress address;
    // With no slash after the host, `slash` is npos, this takes the whole rest and the path
    // becomes "/". An authority of "Host:8443" ends up as host "host" and port 8443; one without a
    // port keeps 443.
    std::string authority = url.substr(start, slash - start);
    address.path = slash == std::string::npos ? "/" : url.substr(slash);
    std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        address.endpoint.port =
            static_cast<int>(ParseWholeNumber(authority.substr(colon + 1), 1, 65535).value_or(443));
        authority.resize(colon);
    }
    address.endpoint.host = Platform::AsciiLower(authority);
    return address;
}

// ---- Published patches ----

struct PublishedOffer {
    // Where several patches fit a request, the highest id wins.
    std::int32_t patchId = 0;
    // This and the channel come from the manifest inside the offer and must equal what the status
    // request names.
    std::int64_t versionCode = 0;
    std::string channel;
    // The text of offer.json as read. It goes into the status answer without being parsed and
    // written again, so the manifest text and its signature reach the client unchanged.
    std::string offerText;
    std::string folder;
    // Maps a full download address to the file's path under the patch's files folder. An address
    // that is not in here is answered with 404, even if the file exists on disk.
    std::map<std::string, std::string> pathByUrl;
};

// Reads in binary so that no byte is altered. An empty file gives an empty string: only the output
// stream is marked as failed then, and the check below looks at the input.
std::string ReadText(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) Raise(FailureKind::InputOutput, "cannot read " + path.string());
    std::ostringstream text;
    text << input.rdbuf();
    if (!input.good() && !input.eof()) Raise(FailureKind::InputOutput, "cannot read " + path.string());
    return text.str();
}

constexpr std::string_view OfferName = "offer.json";
constexpr std::string_view FilesFolder = "files";

// The published offers. A folder that holds no offer, or one that cannot be read, is skipped with a
// note: one broken folder must not take the others down.
std::vector<PublishedOffer> ReadPublished(const std::string& folder,
                                          const std::function<void(const std::string&)>& note) {
    std::vector<PublishedOffer> offers;
    std::error_code failure;
    // The error-code forms end the loop on an unreadable folder instead of throwing. Folder
    // entries come in no particular order, which is why the callers compare patch ids.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const fs::path& path = it->path();
        // Plain files and names that begin with a dot are passed over silently; other folders
        // without a usable offer get a note.
        if (path.filename().string().starts_with(".") || !it->is_directory()) continue;
        try {
            std::string text = ReadText(path / OfferName);
            auto offer = ReadRecord<PatchOffer>(text);
            // The manifest is JSON text held in a string of the offer's JSON, so it takes a second
            // parse. A null from either step leads to the Raise below, which the catch in this
            // loop turns into a note.
            auto manifest = offer && offer->manifest ? ReadRecord<PatchManifest>(*offer->manifest) : nullptr;
            if (!manifest) Raise(FailureKind::InvalidArgument, "no offer with a manifest");
            PublishedOffer published{offer->patchId,
                                     manifest->baseVersionCode,
                                     manifest->channel.value_or(""),
                                     std::move(text),
                                     path.string(),
                                     {}};
            // Only paths that stay inside the patch's files folder are served, whatever an edited
            // offer says.
            if (offer->urls)
                for (const auto& location : *offer->urls)
                    if (location && location->url && PatchPolicy::IsSafeRelativePath(location->path))
                        published.pathByUrl[*location->url] = *location->path;
            offers.push_back(std::move(published));
        } catch (const Platform::Failure& failure) {
            // This `failure` hides the error code of the same name, so a broken patch folder does
            // not end the loop.
            note("skipping " + path.string() + ": " + failure.what());
        }
    }
    // Offers collected before the folder became unreadable are still returned.
    if (failure) note("cannot read the published folder " + folder + ": " + failure.message());
    return offers;
}

// The most that one call of the content provider reads and sends: 65536 bytes.
constexpr std::size_t Chunk = std::size_t{1} << 16;

}  // namespace

// ---- The service ----

struct PatchService::Impl {
    PatchServiceSettings settings;
    StatusAddress status = BuildStatusAddress();
    // Only the host is given, so the port stays 443 for both file hosts.
    std::vector<Endpoint> fileHosts = {{Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_1)},
                                       {Platform::AsciiLower(QUILLFEN_ALLOWED_HOST_2)}};
    std::string caFile;
    int port = 0;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;

    std::mutex mutex;  // guards what follows, and serialises the log
    std::condition_variable stopped;
    bool stopping = false;
    // Set by the first Stop, so that a later one, such as the destructor's, does not join the
    // listener again.
    bool stoppedOnce = false;
    FaultTable faults;                       // in force
    // Empty when there was no control file, which differs from an empty text: an empty file means
    // no faults at all, a missing file brings back the faults from the settings.
    std::optional<std::string> controlText;  // the control file's text when last read

    FaultTable CurrentFaults();
    void Log(const std::string& line);
    void Note(const std::string& line);
    void Handle(const httplib::Request& req, httplib::Response& res);
    // Each answers its request; `fault` is the fault that shapes the answer. An error fault is left to
    // Handle, which answers it alike for both.
    void AnswerStatus(const httplib::Request& req, httplib::Response& res, Fault& fault);
    void AnswerFile(const std::string& url, httplib::Response& res, Fault& fault);
    // Streams `size` bytes read by `read` with the fault applied. `stillStalled` tells whether the
    // stall still holds.
    void Stream(httplib::Response& res, std::uint64_t size, const std::string& contentType,
                std::function<std::size_t(char*, std::size_t, std::uint64_t)> read, Fault fault,
                std::function<bool()> stillStalled);
    // Waits while the stall holds; false when the answer is to be cut off (the service stops or the
    // client has gone).
    bool HoldWhileStalled(httplib::DataSink& sink, const std::function<bool()>& stillStalled);
};

// Checks the control file at every call and returns a copy, so the caller can use the table
// without the lock. The file is read before the mutex is taken, so slow disk access does not hold
// up other requests.
FaultTable PatchService::Impl::CurrentFaults() {
    std::optional<std::string> text;
    if (!settings.controlFile.empty()) {
        try {
            if (Platform::RealFiles().IsFile(settings.controlFile)) text = ReadText(settings.controlFile);
        } catch (const Platform::Failure&) {
            // A control file that vanished while it was read: the faults in force stay.
            std::lock_guard lock(mutex);
            return faults;
        }
    }
    std::lock_guard lock(mutex);
    // Without a control file both sides are empty from the start, and the table set by the
    // constructor stays in force.
    if (text == controlText) return faults;
    // Remembered before it is parsed, so a faulty text is noted once and not again at every
    // request and every poll of a stalled answer.
    controlText = text;
    std::vector<std::string> lines;
    if (text) {
        std::istringstream input(*text);
        for (std::string line; std::getline(input, line);) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            // Trailing white space, including the '\r' of a Windows line end, is already gone. The
            // line "  files=stall " becomes "files=stall"; blank lines and lines starting with '#'
            // are dropped.
            std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            lines.push_back(line.substr(start));
        }
    }
    std::string error;
    // The file's table replaces the settings' faults and is not merged with them. If a line is
    // bad, the whole text is ignored and the previous faults stay.
    auto parsed = text ? FaultTable::Parse(lines, error) : std::optional<FaultTable>(settings.faults);
    if (parsed) {
        faults = *parsed;
    } else if (settings.onNote) {
        settings.onNote("control file " + settings.controlFile + " ignored: " + error);
    }
    return faults;
}

void PatchService::Impl::Log(const std::string& line) {
    // The mutex is not recursive and both callbacks run while it is held, so a callback must not
    // do anything that takes it again.
    std::lock_guard lock(mutex);
    if (!settings.logFile.empty()) {
        // One write of the whole line, so a reader never sees half of one.
        int fd = ::open(settings.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::string whole = line + "\n";
        bool written =
            fd >= 0 && ::write(fd, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
        if (fd >= 0) ::close(fd);
        // Calls onNote directly: Note would lock the mutex this thread already holds.
        if (!written && settings.onNote) settings.onNote("cannot append to the log " + settings.logFile);
    }
    if (settings.onRequest) settings.onRequest(line);
}

void PatchService::Impl::Note(const std::string& line) {
    // Must not be called with the mutex held.
    std::lock_guard lock(mutex);
    if (settings.onNote) settings.onNote(line);
}

bool PatchService::Impl::HoldWhileStalled(httplib::DataSink& sink,
                                          const std::function<bool()>& stillStalled) {
    while (true) {
        {
            // The lock ends with this block, before stillStalled runs, because that goes through
            // CurrentFaults, which takes the same mutex.
            std::unique_lock lock(mutex);
            // Polls every 50 milliseconds for a lifted fault or a departed client; Stop wakes the
            // wait at once.
            if (stopped.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; }))
                return false;
        }
        if (!sink.is_writable()) return false;
        if (!stillStalled()) return true;
    }
}

void PatchService::Impl::Stream(httplib::Response& res, std::uint64_t size, const std::string& contentType,
                                std::function<std::size_t(char*, std::size_t, std::uint64_t)> read,
                                Fault fault, std::function<bool()> stillStalled) {
    const bool cuts = fault.mode == Fault::Mode::Truncate || fault.mode == Fault::Mode::Stall;
    // Half the size, rounded down: a body of 5 bytes is cut after 2. Without one of these faults
    // the cut lies at the end and never acts.
    const std::uint64_t cut = cuts ? size / 2 : size;
    // The server library calls the provider once for each piece, so this flag and the buffer live
    // outside a single call. The flag makes an answer stall once only: after the fault is lifted
    // the rest flows, even if a new stall is set meanwhile.
    auto held = std::make_shared<bool>(false);
    auto buffer = std::make_shared<std::string>(Chunk, '\0');
    res.status = 200;
    // The full size is announced even when the body will be cut, so the client can tell that a
    // truncated answer is incomplete.
    res.set_content_provider(static_cast<std::size_t>(size), contentType,
                             [this, size, cut, fault, read, stillStalled, held, buffer](
                                 std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 {
                                     // Checked before each piece, so a long download does not keep
                                     // Stop waiting until its end.
                                     std::lock_guard lock(mutex);
                                     if (stopping) return false;
                                 }
                                 // Returning false makes the server library give up the answer and
                                 // close the connection.
                                 if (offset >= cut && fault.mode == Fault::Mode::Truncate) return false;
                                 if (offset >= cut && fault.mode == Fault::Mode::Stall && !*held) {
                                     *held = true;
                                     if (!HoldWhileStalled(sink, stillStalled)) return false;
                                 }
                                 // A piece never crosses the cut, so the fault takes hold at the
                                 // exact byte. For 200000 bytes the cut is at 100000: the pieces
                                 // are 65536 and 34464, then the fault acts, and after a lifted
                                 // stall the same two sizes follow.
                                 std::uint64_t end = offset < cut ? cut : size;
                                 std::size_t want = static_cast<std::size_t>(
                                     std::min<std::uint64_t>({length, Chunk, end - offset}));
                                 std::size_t got = read(buffer->data(), want, offset);
                                 // A read of nothing, as when the file has shrunk since it was
                                 // opened, ends the answer; carrying on would make no progress.
                                 return got > 0 && sink.write(buffer->data(), got);
                             });
}

void PatchService::Impl::AnswerStatus(const httplib::Request& req, httplib::Response& res, Fault& fault) {
    // This answer and the 400 below leave `fault` untouched, so a wrong request gets its own
    // status and not the fault set for the address.
    if (req.method != "POST") {
        res.status = 405;
        res.set_header("Allow", "POST");
        res.set_content("The status address takes POST.\n", "text/plain");
        return;
    }
    std::optional<std::int64_t> versionCode;
    std::optional<std::string> channel;
    try {
        // Text that fails to parse, or lacks either field, leaves the optionals empty and ends in
        // the 400 answer. Other fields of the request are ignored.
        auto body = Platform::ParseJsonObject(req.body);
        auto data = body ? body->Object("data") : std::nullopt;
        if (data) {
            versionCode = data->Int64("versionCode");
            channel = data->Text("channel");
        }
    } catch (const Platform::InvalidArgumentFailure&) {
    }
    if (!versionCode || !channel) {
        res.status = 400;
        res.set_content("A status request is {\"data\":{\"versionCode\":N,\"channel\":\"...\",...}}.\n",
                        "text/plain");
        return;
    }
    fault = CurrentFaults().ForStatus();
    if (fault.mode == Fault::Mode::Error) return;
    // Points into `offers`, which is not changed after it is filled; the answer below copies the
    // text out before both go away.
    const PublishedOffer* newest = nullptr;
    auto offers = ReadPublished(settings.publishedFolder, [this](const std::string& line) { Note(line); });
    // Version and channel must match exactly, then the highest id is taken: of patches 3 and 7 for
    // the same version and channel, 7 is offered.
    for (const PublishedOffer& offer : offers)
        if (offer.versionCode == *versionCode && offer.channel == *channel &&
            (!newest || offer.patchId > newest->patchId))
            newest = &offer;
    // With no matching patch the answer is still a 200, with an empty result.
    std::string answer = newest ? "{\"result\":{\"patch\":" + newest->offerText + "}}" : "{\"result\":{}}";
    // Shared with the reader below, because the server library sends the body after this method
    // has returned.
    auto body = std::make_shared<std::string>(std::move(answer));
    Stream(
        res, body->size(), "application/json; charset=utf-8",
        [body](char* buffer, std::size_t length, std::uint64_t offset) {
            std::size_t n = std::min<std::size_t>(length, body->size() - static_cast<std::size_t>(offset));
            std::copy_n(body->data() + offset, n, buffer);
            return n;
        },
        fault, [this] { return CurrentFaults().ForStatus().mode == Fault::Mode::Stall; });
}

void PatchService::Impl::AnswerFile(const std::string& url, httplib::Response& res, Fault& fault) {
    auto offers = ReadPublished(settings.publishedFolder, [this](const std::string& line) { Note(line); });
    const PublishedOffer* owner = nullptr;
    // The request names only an address, so version and channel play no part. If several patches
    // list the same address, the one with the highest id supplies the file.
    for (const PublishedOffer& offer : offers)
        if (offer.pathByUrl.contains(url) && (!owner || offer.patchId > owner->patchId)) owner = &offer;
    int fd = -1;
    struct stat info {};
    std::string path;
    if (owner) {
        path = owner->pathByUrl.at(url);
        std::string file = (fs::path(owner->folder) / FilesFolder / path).string();
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // Type and size are taken from the open descriptor and not from the name, so they belong
        // to the very file that is read later, even if the name is replaced meanwhile. A folder at
        // that path is answered with 404.
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        res.status = 404;
        res.set_content("Not published.\n", "text/plain");
        return;
    }
    // Looked up by the path in the patch, not by the address, and only once the file is open: a
    // file that is not there gives 404 whatever fault is set.
    fault = CurrentFaults().ForFile(path);
    if (fault.mode == Fault::Mode::Error) {
        ::close(fd);
        return;
    }
    // The reader holds this pointer, so the descriptor is closed when the last copy of the reader
    // goes, whether the body was sent whole, cut off or never begun.
    auto descriptor = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    Stream(
        res, static_cast<std::uint64_t>(info.st_size), "application/octet-stream",
        [descriptor](char* buffer, std::size_t length, std::uint64_t offset) {
            // pread takes the offset with each call and needs no seek. An error counts as zero
            // bytes, on which Stream ends the answer.
            ssize_t n = ::pread(*descriptor, buffer, length, static_cast<off_t>(offset));
            return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
        },
        fault, [this, path] { return CurrentFaults().ForFile(path).mode == Fault::Mode::Stall; });
}

void PatchService::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    std::string host = Platform::AsciiLower(req.get_header_value("Host"));
    int port = 443;
    if (std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        // A port that cannot be read becomes 0, which no endpoint has, so the request ends in the
        // 404 below.
        port = static_cast<int>(ParseWholeNumber(host.substr(colon + 1), 1, 65535).value_or(0));
        host.resize(colon);
    }
    auto is = [&](const Endpoint& endpoint) { return endpoint.host == host && endpoint.port == port; };
    // Rebuilt in the form the offers use, as it is the key for pathByUrl. A Host header with
    // ":443" and one without a port give the same address.
    const std::string url = "https://" + host + (port == 443 ? "" : ":" + std::to_string(port)) + req.path;

    Fault fault;
    // Tested first and together with the path, so a file host with the same name as the status
    // host can still serve its files at other paths.
    if (is(status.endpoint) && req.path == status.path) {
        AnswerStatus(req, res, fault);
    } else if (std::any_of(fileHosts.begin(), fileHosts.end(), is) &&
               (req.method == "GET" || req.method == "HEAD")) {
        AnswerFile(url, res, fault);
    } else {
        res.status = 404;
        res.set_content("Not served here.\n", "text/plain");
    }
    if (fault.mode == Fault::Mode::Error) {
        // Starts from an empty response, so nothing set earlier stays in the error answer.
        res = httplib::Response{};
        res.status = fault.status;
        res.set_content("Fault: error " + std::to_string(fault.status) + ".\n", "text/plain");
    }
    // Written before the body is streamed, so a stalled or truncated answer is logged with status
    // 200, followed by "fault:stall" or "fault:truncate".
    std::string line = req.method + " " + url + " " + std::to_string(res.status);
    if (fault.mode != Fault::Mode::None) line += " fault:" + std::string(FaultModeName(fault.mode));
    Log(line);
}

PatchService::PatchService(PatchServiceSettings settings) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.settings = std::move(settings);
    impl.faults = impl.settings.faults;
    // Checked before anything is created, so a mistyped folder leaves no certificate behind.
    if (!Platform::RealFiles().IsDirectory(impl.settings.publishedFolder))
        Raise(FailureKind::InputOutput,
              "the published folder " + impl.settings.publishedFolder + " is not a folder");

    // Each host name goes into the certificate once, even when the status address and the file
    // hosts share one.
    std::vector<std::string> hostNames = {impl.status.endpoint.host};
    for (const Endpoint& host : impl.fileHosts)
        if (std::find(hostNames.begin(), hostNames.end(), host.host) == hostNames.end())
            hostNames.push_back(host.host);
    // A new authority is made for each service object and ca.pem is replaced, so clients must load
    // that file again after a restart. Only the certificate is written here, not the authority's
    // key.
    KeyAndCertificate authority = MakeThrowawayAuthority("Quillfen Local Patch Service Authority");
    KeyAndCertificate serverCertificate = IssueServerCertificate(authority, hostNames);
    Platform::RealFiles().CreateDirectories(impl.settings.certificateFolder);
    impl.caFile = Platform::PathJoin(impl.settings.certificateFolder, "ca.pem");
    Platform::WriteFileAtomically(Platform::RealFiles(), impl.caFile,
                                  CertificatePem(authority.certificate.get()));

    impl.server = std::make_unique<httplib::SSLServer>(serverCertificate.certificate.get(),
                                                       serverCertificate.key.get());
    if (!impl.server->is_valid()) Raise(FailureKind::InvalidOperation, "the TLS set-up failed");
    httplib::SSLServer& server = *impl.server;
    // One request per connection and short idle waits, so that stopping never waits long for an idle
    // connection; enough workers for a few stalled answers at once.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(5);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // The server library's default lets a second process bind the same port and take half of the
    // connections; a port in use must be refused instead.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.Handle(req, res); };
    // The pattern takes in every path, so that Handle answers and logs unknown ones too. The
    // server library also sends HEAD requests to the Get handler.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    if (impl.settings.port > 0) {
        if (!server.bind_to_port("127.0.0.1", impl.settings.port))
            Raise(FailureKind::InputOutput,
                  "cannot listen on 127.0.0.1:" + std::to_string(impl.settings.port));
        impl.port = impl.settings.port;
    } else {
        // With port 0 the system picks a free one, and Port tells which.
        impl.port = server.bind_to_any_port("127.0.0.1");
        if (impl.port <= 0) Raise(FailureKind::InputOutput, "cannot listen on 127.0.0.1");
    }
    // Binding is done by now, so a port in use was reported on the caller's thread. Nothing that
    // can raise a Failure should follow: the destructor does not run for a half-built object, and
    // destroying a thread that was not joined ends the program.
    impl.listener = std::thread([&server] { server.listen_after_bind(); });
    // A stop before the listener runs would be missed by the server library and leave it running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PatchService::~PatchService() {
    Stop();
}

int PatchService::Port() const {
    return impl_->port;
}

const std::string& PatchService::CaFile() const {
    return impl_->caFile;
}

std::vector<std::string> PatchService::ConnectTo() const {
    std::vector<std::string> entries;
    auto add = [&](const Endpoint& endpoint) {
        std::string entry =
            endpoint.host + ":" + std::to_string(endpoint.port) + ":127.0.0.1:" + std::to_string(impl_->port);
        if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
    };
    add(impl_->status.endpoint);
    for (const Endpoint& host : impl_->fileHosts) add(host);
    return entries;
}

void PatchService::Stop() {
    {
        // The lock is released before the join below, since workers need the mutex to see the flag
        // and to log their last lines.
        std::lock_guard lock(impl_->mutex);
        if (impl_->stoppedOnce) return;
        impl_->stoppedOnce = true;
        impl_->stopping = true;
    }
    // The flag must be set and the waiters woken before the join: a stalled answer would otherwise
    // hold its worker, and the listener with it, until the fault is lifted.
    impl_->stopped.notify_all();
    impl_->server->stop();
    impl_->listener.join();
}

// ---- The command line ----

namespace {

const char* const ServiceUsage =
    "usage: quillfen-patch-service --published DIR --cert-dir DIR [--port N] [--port-file FILE]\n"
    "                              [--log FILE] [--control FILE] [--fault TARGET=MODE]...\n"
    "\n"
    "A development tool, never to be run as a real service: serves the patches published in DIR (by\n"
    "quillfen-publish-patch) over HTTPS on 127.0.0.1, as this build's status service\n"
    "(" QUILLFEN_STATUS_URL ") and file hosts (" QUILLFEN_ALLOWED_HOST_1 ", " QUILLFEN_ALLOWED_HOST_2
    "),\n"
    "with throwaway certificates. Clients trust --cert-dir/ca.pem and connect through connect-to entries\n"
    "\"host:443:127.0.0.1:PORT\" (printed at start). The port is --port, or one the system picks; it is\n"
    "written to --port-file once the service accepts connections. Every request is logged as\n"
    "\"METHOD URL STATUS\" on standard output and appended to --log. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "Faults (--fault, repeatable, and the lines of --control FILE, which replace them while that file\n"
    "exists and are read again at every request): TARGET is status, files or a file's path in its patch;\n"
    "MODE is error[:CODE] (an HTTP error status, 500 by default), stall (half the body, then nothing\n"
    "until the fault is lifted), truncate (half the body, then the connection closes) or none.\n";

}  // namespace

// Returns 0 after help or an end signal, 1 when the service cannot start or its port file cannot
// be written, and 2 for a bad command line.
int PatchServiceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string error;
    auto line = CommandLine::Parse(
        arguments, {"published", "cert-dir", "port", "port-file", "log", "control"}, {"fault"}, error);
    // Asked before the required options are checked, so help works on its own.
    if (line && line->WantsHelp()) {
        out << ServiceUsage;
        return 0;
    }
    PatchServiceSettings settings;
    std::optional<FaultTable> faults;
    if (line) {
        if (!line->Value("published"))
            error = "--published is missing";
        else if (!line->Value("cert-dir"))
            error = "--cert-dir is missing";
        else if (line->Value("port") && !ParseWholeNumber(*line->Value("port"), 0, 65535))
            error = "--port must be a whole number from 0 to 65535";
        else
            faults = FaultTable::Parse(line->Values("fault"), error);
    }
    // Everything below dereferences `line` and `faults`, so CommandLine::Parse and
    // FaultTable::Parse must fill `error` whenever they return nothing.
    if (!error.empty()) {
        err << "quillfen-patch-service: " << error << "\n\n" << ServiceUsage;
        return 2;
    }
    settings.publishedFolder = *line->Value("published");
    settings.certificateFolder = *line->Value("cert-dir");
    settings.port =
        static_cast<int>(ParseWholeNumber(line->Value("port").value_or("0"), 0, 65535).value_or(0));
    settings.logFile = line->Value("log").value_or("");
    settings.controlFile = line->Value("control").value_or("");
    settings.faults = *faults;
    // Called from the server's worker threads, one at a time under the service's mutex. std::endl
    // flushes, so a program reading the output sees each request at once.
    settings.onRequest = [&out](const std::string& request) { out << request << std::endl; };
    settings.onNote = [&err](const std::string& note) {
        err << "quillfen-patch-service: " << note << std::endl;
    };

    // The signals that end the service are taken by this thread alone: blocked before the service's
    // threads start (they inherit the mask), then awaited.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    try {
        // Lives inside the try block, so a failure further down, such as in writing the port file,
        // stops the service through its destructor.
        PatchService service(settings);
        out << "quillfen-patch-service: a development tool; serving " << settings.publishedFolder
            << " on 127.0.0.1:" << service.Port() << " (CA certificate " << service.CaFile() << ")\n";
        for (const std::string& entry : service.ConnectTo()) out << "connect-to " << entry << "\n";
        out.flush();
        // Written after the constructor has returned and put in place whole, so a script can wait
        // for the file and then connect straight away.
        if (auto portFile = line->Value("port-file"))
            Platform::WriteFileAtomically(Platform::RealFiles(), *portFile,
                                          std::to_string(service.Port()) + "\n");
        int received = 0;
        // A blocked signal stays pending, so one that arrived during start-up is taken here and
        // not lost.
        sigwait(&endSignals, &received);
        service.Stop();
    } catch (const Platform::Failure& failure) {
        err << "quillfen-patch-service: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace Quillfen::Boot::Tools
