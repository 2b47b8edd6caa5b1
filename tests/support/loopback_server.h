// The loopback HTTPS server that network tests (and the download benchmark) talk to: 127.0.0.1 on
// an ephemeral port, with a certificate for chosen host names issued at test time by a certificate
// authority of the test's own. The client reaches it with production URLs through its connect-to
// setting (ConnectTo()), so the URL rules stay the same as on a device.
//
// Every path is scripted on its own (Serve, Hold, Trickle, ...); a path without a script answers
// 404. Every request received is logged before it is answered. Stopping never waits for a held
// connection: held and trickling answers are cut off when the server stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillfen::Boot::Testing {

// A certificate authority made at test time (an EC P-256 key and a self-signed certificate).
class TestAuthority {
public:
    explicit TestAuthority(const std::string& name = "Quillfen Test Authority");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's certificate as PEM text, and written to a file (for a client's CA setting).
    std::string CertificatePem() const;
    void WriteCertificate(const std::string& path) const;

private:
    friend class LoopbackServer;
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (case ignored), if any.
    std::optional<std::string> Header(const std::string& name) const;
};

class LoopbackServer {
public:
    // Listens on 127.0.0.1 with a certificate for `hostNames` (and the address 127.0.0.1) issued by
    // `authority`.
    LoopbackServer(const TestAuthority& authority, std::vector<std::string> hostNames);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // "host:443:127.0.0.1:port" for every host name of the certificate.
    std::vector<std::string> ConnectTo() const;

    // Answers `status` with `body` and the given Content-Type (none when empty).
    void Serve(const std::string& path, std::string body,
               std::string contentType = "application/octet-stream", int status = 200);
    // Answers 200 with the bytes of a file, streamed from disk (the benchmark's large files).
    void ServeFile(const std::string& path, std::string filePath,
                   std::string contentType = "application/octet-stream");
    // Answers `status` (a redirect) with a Location header.
    void Redirect(const std::string& path, std::string location, int status = 302);
    // Sends nothing at all (no status line either) until Release(path) or the server stops; after a
    // release it answers like Serve.
    void Hold(const std::string& path, std::string body = {}, std::string contentType = "text/plain");
    // Sends the status line and headers (Content-Length of the whole body), then `bytesPerStep` body
    // bytes per step: a step is a call of Step(path) when `interval` is zero, else every `interval`.
    void Trickle(const std::string& path, std::string body, std::size_t bytesPerStep,
                 std::chrono::milliseconds interval = std::chrono::milliseconds{0});
    // The same in chunks without a Content-Length (a step a call of Step): the client learns how long
    // the body is only at its end.
    void TrickleChunked(const std::string& path, std::string body, std::size_t bytesPerStep);
    void Step(const std::string& path, int steps = 1);
    // Announces `announcedLength` bytes, sends `body` (shorter) and closes the connection.
    void CutShort(const std::string& path, std::string body, std::uint64_t announcedLength);
    // Announces more than `body`, sends `body` and then holds the connection open without sending
    // more, until Release(path) or the server stops (then it closes). For answers that run past
    // what the client expects.
    void SendThenHold(const std::string& path, std::string body);
    // Ends the hold of every request on `path`.
    void Release(const std::string& path);
    // Announces `announcedLength` bytes and sends them as fast as the client takes them: an answer
    // that goes on and on. DropCount tells how often a client closed such an answer before its end.
    void Flood(const std::string& path, std::uint64_t announcedLength);
    // The same in chunks without a Content-Length, ending after `length` bytes.
    void FloodChunked(const std::string& path, std::uint64_t length);
    int DropCount(const std::string& path) const;

    // Every request received so far, in order of arrival.
    std::vector<ReceivedRequest> Requests() const;
    int RequestCount(const std::string& path) const;

    // Stops serving; held and trickling answers are cut off. Idempotent.
    void Stop();

    struct Route;

private:
    struct Impl;
    std::shared_ptr<Route> RouteFor(const std::string& path) const;
    void Script(const std::string& path, Route route);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::vector<std::string> hostNames_;
};

}  // namespace Quillfen::Boot::Testing
