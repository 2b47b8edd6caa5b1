// The HTTP client: requests over HTTPS to the network and reads of the base content packaged with
// the app, "file://" locations in a folder and "jar:file://.../base.apk!/assets/..." locations inside
// the app's archive (platform/system/zip_archive.h), answered in memory or streamed into a file.
//
// Threads: the transfers run on one background thread of the client, so that neither the frame rate
// bounds a download nor a download takes time from a frame. The main thread sees each request
// through a snapshot that changes only when it calls HttpClient::Poll (every engine does so once per
// frame through PumpHttpClient, before the routines run) or when it aborts the request itself. Nothing the
// main thread calls waits for the network: sending, polling, aborting and releasing only hand work to the
// transfer thread or read the last snapshot.
//
// Which outcomes count as success (HttpResult::Success):
//   - an https request whose transfer completed and whose final status is 2xx;
//   - a "file://" read of an existing regular file, and an archive read of an existing file entry.
// Everything else is a failure with one of these kinds:
//   - ConnectionError: no complete exchange with the server or the file: a refused scheme (anything
//     but https, and file for "file://" locations), a malformed URL, a failed name lookup or
//     connection, a TLS or certificate failure, the whole-request time limit, a body cut short, a
//     missing or unreadable file or archive entry (both "Couldn't open file <where>"), a location
//     that is a folder, an abort or release;
//   - ProtocolError: the server answered, but not with success: a status of 400 or above (or any
//     other status outside 2xx), a redirect that is not followed (redirect limit 0, or the limit
//     reached);
//   - DataProcessingError: the response could not be stored: the file sink could not be created,
//     written or closed, memory ran out, or the body went past the request's size limit.
// The status code is whatever the last response carried (0 when none was received, and for files).
//
// Restrictions that no request can lift: network URLs are https only with peer and host
// verification on, redirects go to https only, no proxy is taken from the environment, and no
// content encoding is asked for (the received byte count is the count of body bytes).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/async_operation.h"

namespace Quillfen::Boot::Platform {

enum class HttpResult {
    InProgress,
    Success,
    ConnectionError,
    ProtocolError,
    DataProcessingError,
};

std::string_view HttpResultName(HttpResult result);

// Settings of the whole client, fixed when it is made. Only the code that starts the client sets
// them (tests, and the runner against its sample patch service); nothing a server sends changes them.
// A shipped app leaves them empty. They touch only which TLS peers the client accepts: patches are
// trusted by their signature (patch/patch_signature.h), not by the connection they came over, so no
// setting here can make the boot layer take a patch that its build's key did not sign.
struct HttpClientSettings {
    // The certificate authorities to trust in place of the system's (a test's own authority): a PEM
    // file, or a folder of certificate files laid out as Android's system store, loaded as the
    // client starts (platform/system/http_trust.h). Empty keeps the system's trust store: on Android the
    // client loads the system's folder itself, elsewhere the store OpenSSL was built with serves.
    std::string caFile;
    // Connection overrides of the form "host:443:127.0.0.1:port": the request keeps its URL (and so
    // its host name for the certificate check) but connects to the given address.
    std::vector<std::string> connectTo;
};

struct HttpRequestOptions {
    std::string method = "GET";
    // "https://..." for the network, "file://..." for local files; any other scheme is refused.
    std::string url;
    // Limit for the whole request, from the send to the last byte; zero means none.
    std::chrono::milliseconds timeLimit{0};
    // How many redirects are followed. 0 (or less) follows none: a redirect answer then completes
    // the request as a ProtocolError, and its target is never asked for.
    int redirectLimit = 32;
    std::vector<std::pair<std::string, std::string>> headers;
    // Bytes uploaded unchanged as the request body. No content type is added for them: the caller
    // names one in `headers` when the server needs it.
    std::optional<std::string> body;
    // When set, the response body is streamed into this file (created or emptied at the send) rather
    // than kept in memory. The file is flushed and closed before the request reports completion; it
    // is not forced to the storage device.
    std::optional<std::string> filePath;
    // Whether aborting (or releasing early) deletes the sink file.
    bool deleteFileOnAbort = true;
    // The most body bytes the request takes, in either sink; none: no limit. The transfer stops as
    // soon as a byte beyond it arrives, and the request ends as DataProcessingError. ReceivedBytes
    // then counts the piece that went past the limit. A response that announces a longer body
    // (Content-Length) ends the same way once its headers are in, before any of the body is read
    // (ReceivedBytes 0). Either way PassedSizeLimit tells. The in-memory body of a request that
    // ends so is dropped on the transfer thread (Body() is empty), and it never takes much more
    // memory than the limit while it arrives.
    std::optional<std::uint64_t> sizeLimit;
    // Whether the in-memory body of a successful request is text: it is then decoded to UTF-8 on
    // the transfer thread before completion, in the character set that the response's Content-Type
    // names: UTF-8, ISO-8859-1 (latin1) and windows-1252 are known; any other, or none, reads as
    // UTF-8 (a leading byte-order mark dropped, ill-formed bytes as U+FFFD). Well-formed UTF-8 is
    // kept as it came, without a copy.
    bool bodyIsText = false;
};

class HttpClient;

// One request, owned by the code that sent it. Every member is for the main thread only.
class HttpRequest final : public AsyncOperation {
public:
    // Releasing a request that has not been seen complete aborts it (see Abort).
    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Completion, as of the last poll (or at once after Abort).
    bool IsDone() const override;
    HttpResult Result() const;
    // The HTTP status of the last response received; 0 when none.
    std::int64_t StatusCode() const;
    // Why the request failed; empty on success and while it runs.
    const std::string& ErrorText() const;
    // Body bytes received so far, as of the last poll.
    std::uint64_t ReceivedBytes() const;
    // Whether the request ended because its body passed its size limit or was announced past it.
    bool PassedSizeLimit() const;
    // The response body of an in-memory request, once done (empty for a file sink); text when the
    // request asked for it (HttpRequestOptions::bodyIsText).
    const std::string& Body() const;
    // Hands the body over without a copy; Body() is empty afterwards.
    std::string TakeBody();

    // Stops a request that has not been seen complete: it is done at once with ConnectionError, and
    // its sink file (when told to) is deleted before Abort returns; the transfer thread lets go of
    // the connection later, never writing to that path again. After completion Abort does nothing.
    void Abort();

    struct Transfer;

private:
    friend class HttpClient;
    explicit HttpRequest(std::shared_ptr<Transfer> transfer);
    std::shared_ptr<Transfer> transfer_;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientSettings settings = {});
    // Stops the transfer thread; requests still running end as aborted (their files deleted when
    // told to). The one call that may wait: for a name lookup that libcurl has in progress.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request. It never fails here: a request that cannot be made completes (at the next
    // poll) with its failure.
    std::unique_ptr<HttpRequest> Send(HttpRequestOptions options);

    // Brings every request's snapshot up to date: received bytes, and completion with its result.
    // The engine calls it once per frame for the client that Http() gives; a client that is not
    // installed is polled by its owner.
    void Poll();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// The client the subsystems send through: the one installed by the code that started the app, else
// a client with default settings made on first use.
HttpClient& Http();

// The engine's frame pump for the client: polls the installed client, or the default one once it has
// been made. Every engine adds it when it is made (platform/engine/engine.h), so no host can forget it.
void PumpHttpClient();

// Installs a client for the life of the object (the runner, tests).
class ScopedHttpClient {
public:
    explicit ScopedHttpClient(HttpClient& client);
    ~ScopedHttpClient();
    ScopedHttpClient(const ScopedHttpClient&) = delete;
    ScopedHttpClient& operator=(const ScopedHttpClient&) = delete;

private:
    HttpClient* previous_;
};

}  // namespace Quillfen::Boot::Platform
