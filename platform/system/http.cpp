#include "platform/system/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/core/failure.h"
#include "platform/core/text.h"
#include "platform/system/http_trust.h"
#include "platform/system/zip_archive.h"

namespace Quillfen::Boot::Platform {

namespace {

// File sinks collect this much before each write, so a download costs few system calls.
constexpr std::size_t FileBufferSize = std::size_t{1} << 20;
// libcurl's receive buffer: larger reads per wake-up of the transfer thread.
constexpr long ReceiveBufferSize = 512 * 1024;
// The transfer thread wakes at least this often even when nothing happens on its sockets.
constexpr int IdleWaitMilliseconds = 1000;

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

bool WriteAll(int fd, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = ErrnoText(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// windows-1252 bytes 0x80..0x9F; the five bytes it leaves unassigned keep their own code point.
constexpr std::uint16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

enum class Charset { Utf8, Latin1, Windows1252 };

// The charset parameter of a Content-Type value, e.g. `text/plain; charset="ISO-8859-1"`.
Charset CharsetOf(std::string_view contentType) {
    std::string lower = AsciiLower(contentType);
    std::size_t at = 0;
    std::string name;
    while ((at = lower.find(';', at)) != std::string::npos) {
        ++at;
        std::size_t start = lower.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        if (lower.compare(start, 8, "charset=") != 0) continue;
        std::size_t valueStart = start + 8;
        std::size_t valueEnd = lower.find(';', valueStart);
        name = lower.substr(valueStart,
                            valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
        std::size_t last = name.find_last_not_of(" \t");
        name.erase(last == std::string::npos ? 0 : last + 1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        break;
    }
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
        name == "latin-1" || name == "l1")
        return Charset::Latin1;
    if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252") return Charset::Windows1252;
    return Charset::Utf8;
}

// The body as UTF-8 text in the character set `contentType` names; well-formed UTF-8 stays as it is.
std::string DecodeBody(std::string bytes, std::string_view contentType) {
    Charset charset = CharsetOf(contentType);
    if (charset == Charset::Utf8) {
        if (!std::string_view(bytes).starts_with("\xEF\xBB\xBF") && IsWellFormedUtf8(bytes)) return bytes;
        return DecodeUtf8(bytes);
    }
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (charset == Charset::Windows1252 && byte >= 0x80 && byte <= 0x9F)
            AppendUtf8(text, Windows1252High[byte - 0x80]);
        else
            AppendUtf8(text, byte);
    }
    return text;
}

// Whether a "file://" location names a folder (libcurl reads a folder as an empty body).
bool IsFolderLocation(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool folder = false;
    char* path = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK) {
        struct stat info {};
        folder = ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }
    curl_free(path);
    curl_url_cleanup(parsed);
    return folder;
}

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient* installedClient = nullptr;
// The default client, once Http() has made it.
HttpClient* defaultClient = nullptr;

}  // namespace

std::string_view HttpResultName(HttpResult result) {
    switch (result) {
        case HttpResult::InProgress:
            return "InProgress";
        case HttpResult::Success:
            return "Success";
        case HttpResult::ConnectionError:
            return "ConnectionError";
        case HttpResult::ProtocolError:
            return "ProtocolError";
        case HttpResult::DataProcessingError:
            return "DataProcessingError";
    }
    return "Unknown";
}

struct HttpRequest::Transfer {
    HttpRequestOptions options;
    bool isFileLocation = false;
    bool isArchiveLocation = false;
    // Whether the sink file at options.filePath is one this request made (a regular file), and so
    // one it may delete on abort.
    bool ownsFile = false;
    std::weak_ptr<HttpClient::Core> core;

    // Opened on the main thread at the send; from then on written and closed by the transfer thread.
    int fd = -1;
    // Transfer thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string fileBuffer;
    std::string sinkError;
    // Written by the transfer thread until `complete`, then moved out by the main thread.
    std::string body;
    // The Content-Length of the response whose headers are being read, when it named one (transfer
    // thread; headers of a later response in the same request replace it).
    std::optional<std::uint64_t> announced;
    // Whether the body passed the size limit, or was announced past it (transfer thread until
    // `complete`).
    bool passedLimit = false;

    std::atomic<std::uint64_t> received{0};

    // Completion, written by the transfer thread under the core's mutex.
    bool complete = false;
    HttpResult result = HttpResult::InProgress;
    std::int64_t status = 0;
    std::string error;

    // What the main thread sees: changed only by polls and by its own abort.
    struct Snapshot {
        bool done = false;
        HttpResult result = HttpResult::InProgress;
        std::int64_t status = 0;
        std::string error;
        std::uint64_t received = 0;
        bool passedLimit = false;
        std::string body;
    } seen;
    bool aborted = false;

    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }

    // Writes what the file buffer holds (transfer thread).
    bool FlushFileBuffer() {
        if (fileBuffer.empty()) return true;
        std::string reason;
        bool ok = WriteAll(fd, fileBuffer.data(), fileBuffer.size(), reason);
        fileBuffer.clear();
        if (!ok && sinkError.empty()) sinkError = "Cannot write " + *options.filePath + ": " + reason;
        return ok;
    }

    // Closes the sink file, writing the buffer first when asked (transfer thread).
    void CloseFile(bool flush) {
        if (fd < 0) return;
        if (flush) FlushFileBuffer();
        if (::close(fd) != 0 && flush && sinkError.empty())
            sinkError = "Cannot close " + *options.filePath + ": " + ErrnoText(errno);
        fd = -1;
        fileBuffer.clear();
        fileBuffer.shrink_to_fit();
    }

    void FreeCurl() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
    }

    // Main thread: ends the request as the caller asked, deleting its file when told to.
    void AbortFromMain(const std::string& why);
};

namespace {

std::string LargerThan(std::uint64_t limit) {
    return "The response body is larger than " + std::to_string(limit) + " bytes.";
}

// Makes room in the in-memory body for `needed` bytes without ever holding much more than the limit:
// the string's own growth doubles, which near the limit would take up to twice it, and doubling by
// hand from pieces of any size can end just short of the limit and need a last copy beside a buffer
// of nearly its size. So the buffer doubles until it would pass half the limit and then takes the
// limit; an announced length within the limit is taken whole at once. The old buffer is freed here,
// on the transfer thread.
void GrowBody(HttpRequest::Transfer& transfer, std::size_t needed, std::uint64_t limit) {
    std::string& body = transfer.body;
    std::uint64_t target = std::max<std::uint64_t>(needed, 2 * body.capacity());
    if (target > limit / 2) target = limit;
    if (transfer.announced && *transfer.announced >= needed && *transfer.announced <= limit)
        target = *transfer.announced;
    std::string grown;
    grown.reserve(static_cast<std::size_t>(target));
    grown.append(body);
    body.swap(grown);
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<HttpRequest::Transfer*>(user);
    size_t length = size * count;
    const std::optional<std::uint64_t>& limit = transfer.options.sizeLimit;
    if (limit && transfer.received.load(std::memory_order_relaxed) + length > *limit) {
        // Nothing past the limit is stored; the count shows how far past it the body went. What was
        // kept is dropped here, so that the main thread never holds (or frees) the partial body.
        transfer.received.fetch_add(length, std::memory_order_relaxed);
        transfer.sinkError = LargerThan(*limit);
        transfer.passedLimit = true;
        std::string().swap(transfer.body);
        return 0;
    }
    if (transfer.fd >= 0) {
        if (transfer.fileBuffer.size() + length > FileBufferSize && !transfer.FlushFileBuffer()) return 0;
        if (length >= FileBufferSize) {
            std::string reason;
            if (!WriteAll(transfer.fd, data, length, reason)) {
                transfer.sinkError = "Cannot write " + *transfer.options.filePath + ": " + reason;
                return 0;
            }
        } else {
            transfer.fileBuffer.append(data, length);
        }
    } else {
        try {
            if (limit && transfer.body.size() + length > transfer.body.capacity())
                GrowBody(transfer, transfer.body.size() + length, *limit);
            transfer.body.append(data, length);
        } catch (const std::bad_alloc&) {
            transfer.sinkError = "Out of memory for the response body.";
            std::string().swap(transfer.body);
            return 0;
        }
    }
    transfer.received.fetch_add(length, std::memory_order_relaxed);
    return length;
}

// The digits of a Content-Length value between optional blanks; none for anything else.
std::optional<std::uint64_t> ParseLength(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t length = 0;
    for (char digit : value) {
        if (digit < '0' || digit > '9') return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return length;
}

// Reads the headers of each response for its announced length, and refuses, as soon as the headers
// are in, a body announced longer than the request's size limit: not one byte of it is read. The
// headers of a redirect that is followed, and of answers without a body, announce nothing we take.
size_t ReceiveHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<HttpRequest::Transfer*>(user);
    const size_t length = size * count;
    const std::optional<std::uint64_t>& limit = transfer.options.sizeLimit;
    if (!limit) return length;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        transfer.announced.reset();  // a new response begins
        return length;
    }
    constexpr std::string_view Name = "content-length:";
    if (StartsWithNoCase(line, Name)) {
        transfer.announced = ParseLength(line.substr(Name.size()));
        return length;
    }
    if (line != "\r\n" && line != "\n") return length;

    // The end of one response's headers.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool followed = status >= 300 && status <= 399 && transfer.options.redirectLimit > 0;
    const bool bodiless = status < 200 || status == 204 || status == 304 || transfer.options.method == "HEAD";
    if (followed || bodiless) {
        transfer.announced.reset();
        return length;
    }
    if (transfer.announced && *transfer.announced > *limit) {
        transfer.sinkError = LargerThan(*limit);
        transfer.passedLimit = true;
        return 0;  // libcurl ends the transfer here
    }
    return length;
}

}  // namespace

struct HttpClient::Core {
    enum class Command { Start, Abort };

    HttpClientSettings settings;
    CURLM* multi = nullptr;
    curl_slist* connectTo = nullptr;
    // The certificates of a trusted folder, handed to TLS in place of the system store; unused when
    // `useTrust` is false.
    std::string trust;
    bool useTrust = false;

    std::mutex mutex;  // guards `pending`, `stopping` and every transfer's completion fields
    std::vector<std::pair<Command, std::shared_ptr<HttpRequest::Transfer>>> pending;
    bool stopping = false;

    // Main thread only: requests not yet seen complete.
    std::vector<std::shared_ptr<HttpRequest::Transfer>> live;

    // Transfer thread only.
    std::unordered_map<CURL*, std::shared_ptr<HttpRequest::Transfer>> active;
    std::thread thread;

    void Hand(Command command, std::shared_ptr<HttpRequest::Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            pending.emplace_back(command, std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    void Complete(HttpRequest::Transfer& transfer, HttpResult result, std::int64_t status,
                  std::string error) {
        std::lock_guard lock(mutex);
        transfer.result = result;
        transfer.status = status;
        transfer.error = std::move(error);
        transfer.complete = true;
    }

    void Start(const std::shared_ptr<HttpRequest::Transfer>& transfer);
    void ReadArchive(HttpRequest::Transfer& transfer);
    void Finish(CURL* easy, CURLcode code);
    void Drop(const std::shared_ptr<HttpRequest::Transfer>& transfer);
    void Run();
};

void HttpRequest::Transfer::AbortFromMain(const std::string& why) {
    if (seen.done) return;
    seen.done = true;
    seen.result = HttpResult::ConnectionError;
    seen.error = why;
    aborted = true;
    // Deleting the path here, while the transfer thread may still hold the descriptor, is safe: the
    // thread only writes through the descriptor and never opens the path again, so the file is gone
    // for good when this returns.
    if (ownsFile && options.deleteFileOnAbort) ::unlink(options.filePath->c_str());
}

void HttpClient::Core::Start(const std::shared_ptr<HttpRequest::Transfer>& transfer) {
    auto& t = *transfer;
    if (t.isArchiveLocation) {
        ReadArchive(t);
        return;
    }
    t.easy = curl_easy_init();
    if (!t.easy) {
        t.CloseFile(false);
        Complete(t, HttpResult::DataProcessingError, 0, "Cannot make the request.");
        return;
    }
    CURL* e = t.easy;
    const HttpRequestOptions& o = t.options;
    curl_easy_setopt(e, CURLOPT_URL, o.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, t.isFileLocation ? "file" : "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (useTrust) {
        curl_blob blob{trust.data(), trust.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    } else if (!settings.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    if (connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo);
    if (o.timeLimit.count() > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeLimit.count()));
    if (o.redirectLimit > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(o.redirectLimit));
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }

    bool namesContentType = false;
    for (const auto& [name, value] : o.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
        t.headerList = curl_slist_append(t.headerList, (name + (value.empty() ? ";" : ": " + value)).c_str());
        if (AsciiLower(name) == "content-type") namesContentType = true;
    }
    // No "Expect: 100-continue" round trip before a body, and no form content type made up for a
    // raw body.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    if (o.body && !namesContentType) t.headerList = curl_slist_append(t.headerList, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (o.body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, o.body->data());
        if (o.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    } else if (o.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (o.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (o.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    }

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, ReceiveHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    if (t.fd >= 0) t.fileBuffer.reserve(FileBufferSize);

    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        t.FreeCurl();
        t.CloseFile(false);
        Complete(t, HttpResult::DataProcessingError, 0, "Cannot start the request.");
        return;
    }
    active.emplace(e, transfer);
}

// An archive entry is read right here on the transfer thread, into the same sinks as a download.
void HttpClient::Core::ReadArchive(HttpRequest::Transfer& t) {
    HttpResult result = HttpResult::Success;
    std::string error;
    if (std::optional<ArchiveLocation> location = ParseArchiveLocation(t.options.url)) {
        try {
            ReadArchiveFile(*location, [&t](std::string_view piece) {
                return ReceiveBody(const_cast<char*>(piece.data()), 1, piece.size(), &t) == piece.size();
            });
        } catch (const Failure& failure) {
            result = HttpResult::ConnectionError;
            error = failure.what();
        } catch (const std::bad_alloc&) {
            t.sinkError = "Out of memory for the response body.";
        }
    } else {
        result = HttpResult::ConnectionError;
        error = "Malformed archive location: " + t.options.url;
    }
    t.CloseFile(true);
    if (!t.sinkError.empty()) {
        result = HttpResult::DataProcessingError;
        error = t.sinkError;
    }
    if (result == HttpResult::Success && t.options.bodyIsText) t.body = DecodeBody(std::move(t.body), "");
    Complete(t, result, 0, std::move(error));
}

void HttpClient::Core::Finish(CURL* easy, CURLcode code) {
    auto found = active.find(easy);
    if (found == active.end()) return;
    std::shared_ptr<HttpRequest::Transfer> transfer = std::move(found->second);
    active.erase(found);
    auto& t = *transfer;

    curl_multi_remove_handle(multi, easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    std::string contentType = type ? type : "";
    std::string curlError = t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(code);
    t.FreeCurl();
    // The sink file is complete and closed before anyone can see the request done.
    t.CloseFile(true);

    HttpResult result;
    std::string error;
    if (!t.sinkError.empty()) {
        result = HttpResult::DataProcessingError;
        error = t.sinkError;
    } else if (code != CURLE_OK) {
        result = code == CURLE_TOO_MANY_REDIRECTS ? HttpResult::ProtocolError : HttpResult::ConnectionError;
        error = curlError;
    } else if (t.isFileLocation) {
        if (IsFolderLocation(t.options.url)) {
            result = HttpResult::ConnectionError;
            error = "Not a file: " + t.options.url;
        } else {
            result = HttpResult::Success;
        }
    } else if (status >= 200 && status <= 299) {
        result = HttpResult::Success;
    } else if (status >= 300 && status <= 399) {
        result = HttpResult::ProtocolError;
        error = "Redirect not followed (HTTP status " + std::to_string(status) + ")";
    } else {
        result = HttpResult::ProtocolError;
        error = "HTTP status " + std::to_string(status);
    }
    if (result == HttpResult::Success && t.options.bodyIsText) {
        try {
            t.body = DecodeBody(std::move(t.body), contentType);
        } catch (const std::bad_alloc&) {
            result = HttpResult::DataProcessingError;
            error = "Out of memory for the response body.";
            t.body.clear();
        }
    }
    Complete(t, result, status, std::move(error));
}

void HttpClient::Core::Drop(const std::shared_ptr<HttpRequest::Transfer>& transfer) {
    auto& t = *transfer;
    if (t.easy) {
        curl_multi_remove_handle(multi, t.easy);
        active.erase(t.easy);
        t.FreeCurl();
    }
    // A file that stays behind keeps what was received; a deleted one needs no more writes.
    t.CloseFile(!t.options.deleteFileOnAbort);
}

void HttpClient::Core::Run() {
    std::vector<std::pair<Command, std::shared_ptr<HttpRequest::Transfer>>> commands;
    while (true) {
        bool stop;
        {
            std::lock_guard lock(mutex);
            commands.swap(pending);
            stop = stopping;
        }
        for (auto& [command, transfer] : commands) {
            if (command == Command::Start && !stop)
                Start(transfer);
            else
                Drop(transfer);
        }
        commands.clear();
        if (stop) {
            while (!active.empty()) Drop(std::shared_ptr<HttpRequest::Transfer>(active.begin()->second));
            return;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
        }
        curl_multi_poll(multi, nullptr, 0, IdleWaitMilliseconds, nullptr);
    }
}

HttpRequest::HttpRequest(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

HttpRequest::~HttpRequest() {
    Abort();
}

bool HttpRequest::IsDone() const {
    return transfer_->seen.done;
}
HttpResult HttpRequest::Result() const {
    return transfer_->seen.result;
}
std::int64_t HttpRequest::StatusCode() const {
    return transfer_->seen.status;
}
const std::string& HttpRequest::ErrorText() const {
    return transfer_->seen.error;
}
std::uint64_t HttpRequest::ReceivedBytes() const {
    return transfer_->seen.received;
}
bool HttpRequest::PassedSizeLimit() const {
    return transfer_->seen.passedLimit;
}
const std::string& HttpRequest::Body() const {
    return transfer_->seen.body;
}

std::string HttpRequest::TakeBody() {
    return std::move(transfer_->seen.body);
}

void HttpRequest::Abort() {
    if (transfer_->seen.done) return;
    transfer_->AbortFromMain("Request aborted");
    if (auto core = transfer_->core.lock()) core->Hand(HttpClient::Core::Command::Abort, transfer_);
}

HttpClient::HttpClient(HttpClientSettings settings) : core_(std::make_shared<Core>()) {
    InitialiseCurlOnce();
    core_->settings = std::move(settings);
    for (const std::string& entry : core_->settings.connectTo)
        core_->connectTo = curl_slist_append(core_->connectTo, entry.c_str());
    const std::string& caFile = core_->settings.caFile;
    const std::string trustedFolder = caFile.empty() ? SystemCertificateFolder() : FirstFolder({caFile});
    if (!trustedFolder.empty()) {
        // A folder that holds no certificate trusts nothing: every TLS connection then fails, as it
        // must, rather than falling back to a store the folder was meant to replace.
        core_->trust = LoadCertificateFolder(trustedFolder);
        core_->useTrust = true;
    }
    core_->multi = curl_multi_init();
    core_->thread = std::thread([core = core_.get()] { core->Run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    curl_multi_wakeup(core_->multi);
    core_->thread.join();
    // What completed before the stop is reported as it ended; the rest ends as aborted.
    Poll();
    for (auto& transfer : core_->live) transfer->AbortFromMain("The HTTP client stopped");
    core_->live.clear();
    curl_multi_cleanup(core_->multi);
    curl_slist_free_all(core_->connectTo);
}

std::unique_ptr<HttpRequest> HttpClient::Send(HttpRequestOptions options) {
    auto transfer = std::make_shared<HttpRequest::Transfer>();
    transfer->options = std::move(options);
    transfer->isFileLocation = StartsWithNoCase(transfer->options.url, "file://");
    transfer->isArchiveLocation = transfer->options.url.starts_with("jar:file://");
    transfer->core = core_;
    std::unique_ptr<HttpRequest> request(new HttpRequest(transfer));
    core_->live.push_back(transfer);

    if (transfer->options.filePath) {
        const std::string& path = *transfer->options.filePath;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            core_->Complete(*transfer, HttpResult::DataProcessingError, 0,
                            "Cannot create " + path + ": " + ErrnoText(errno));
            return request;
        }
        struct stat info {};
        transfer->ownsFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        transfer->fd = fd;
    }
    core_->Hand(Core::Command::Start, transfer);
    return request;
}

void HttpClient::Poll() {
    std::lock_guard lock(core_->mutex);
    auto& live = core_->live;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live.size(); ++i) {
        auto& t = *live[i];
        if (t.aborted) continue;
        t.seen.received = t.received.load(std::memory_order_relaxed);
        if (t.complete) {
            t.seen.done = true;
            t.seen.result = t.result;
            t.seen.status = t.status;
            t.seen.passedLimit = t.passedLimit;
            t.seen.error = std::move(t.error);
            t.seen.body = std::move(t.body);
            continue;
        }
        live[kept++] = std::move(live[i]);
    }
    live.resize(kept);
}

HttpClient& Http() {
    if (installedClient) return *installedClient;
    static HttpClient fallback;
    defaultClient = &fallback;
    return fallback;
}

void PumpHttpClient() {
    // A process that never sent a request has no client to poll, and gets none made by the pump.
    if (HttpClient* client = installedClient ? installedClient : defaultClient) client->Poll();
}

ScopedHttpClient::ScopedHttpClient(HttpClient& client) : previous_(installedClient) {
    installedClient = &client;
}
ScopedHttpClient::~ScopedHttpClient() {
    installedClient = previous_;
}

}  // namespace Quillfen::Boot::Platform
