/*
 * Runs an HTTPS server on a thread of its own and answers each request from the script set for its
 * path. The scripting calls store a Route in a map; Handle, on a worker thread, logs the request,
 * looks the Route up and either fills the response or gives httplib a callback that produces the
 * body in pieces. Step and Release change a Route and wake waiting workers through the condition
 * variable in Impl, whose mutex guards the map, the log and the changing Route fields. Stop sets a
 * flag that ends the waits, then stops the server and joins the thread.
 */
#include "tests/support/loopback_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tools/throwaway_certificates.h"

namespace Quillfen::Boot::Testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("loopback server: " + what);
}

// Headers the server library adds to a request for its own use; not part of what the client sent.
bool IsServerSideHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr std::size_t FileChunk = std::size_t{1} << 20;

}  // namespace

struct TestAuthority::Keys : Tools::KeyAndCertificate {};

TestAuthority::TestAuthority(const std::string& name)
    : keys_(std::make_unique<Keys>(Keys{Tools::MakeThrowawayAuthority(name)})) {}

// Defined here, where Keys is complete, because unique_ptr needs the full type to delete it.
TestAuthority::~TestAuthority() = default;

std::string TestAuthority::CertificatePem() const {
    return Tools::CertificatePem(keys_->certificate.get());
}

void TestAuthority::WriteCertificate(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << CertificatePem();
    // Closing before the test brings out a write error that shows up only when the buffer is
    // flushed.
    out.close();
    if (!out) Fail("cannot write " + path);
}

std::optional<std::string> ReceivedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (Lower(key) == Lower(name)) return value;
    return std::nullopt;
}

// One scripted answer. Apart from steps, released and drops, the fields are fixed once Script has
// stored the Route, so workers read them without the lock.
struct LoopbackServer::Route {
    enum class Kind { Serve, File, Redirect, Hold, Trickle, CutShort, SendThenHold, Flood };
    Kind kind = Kind::Serve;
    int status = 200;
    std::string body;
    std::string contentType;
    std::string location;
    std::string filePath;
    // The Content-Length of CutShort and of a sized Flood; for a chunked Flood, the number of
    // bytes after which it ends.
    std::uint64_t announced = 0;
    std::size_t bytesPerStep = 0;
    std::chrono::milliseconds interval{0};
    bool chunked = false;  // a trickle or flood sent in chunks, without a Content-Length
    // Changed by the test, under the server's mutex.
    int steps = 0;
    // Stays set, so requests that arrive after Release do not wait either, until the path is
    // scripted again.
    bool released = false;
    int drops = 0;
};

struct LoopbackServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    mutable std::mutex mutex;
    // Shared by waits on different paths, so wakers use notify_all: notify_one could wake a worker
    // whose condition does not hold and leave the right one asleep.
    std::condition_variable changed;
    bool stopping = false;
    bool stopped = false;
    std::map<std::string, std::shared_ptr<Route>> routes;
    std::vector<ReceivedRequest> requests;

    // Blocks until `ready()` holds; false when the server stops first.
    template <class Ready>
    bool WaitUntil(Ready ready) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || ready(); });
        return !stopping;
    }

    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Copies the body, since the same Route may answer further requests.
    void Answer(httplib::Response& res, const Route& route) {
        res.status = route.status;
        if (!route.contentType.empty()) res.set_header("Content-Type", route.contentType);
        res.body = route.body;
    }

    void Handle(const httplib::Request& req, httplib::Response& res);
};

// Only Hold waits in here, before httplib sends anything; the other slow kinds return at once and
// wait in their callbacks, after the headers have gone out. Callbacks that use the Route run after
// this call has ended, so they capture its shared_ptr, which also keeps it alive when the path is
// scripted anew.
void LoopbackServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    // httplib strips the query from req.path, so a request for /a?x=1 is logged as /a and finds
    // the script for /a.
    ReceivedRequest received{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers)
        if (!IsServerSideHeader(name)) received.headers.emplace_back(name, value);
    std::shared_ptr<Route> route;
    {
        // Held only for the log and the lookup: the answers below take the same mutex themselves,
        // and it is not recursive.
        std::lock_guard lock(mutex);
        requests.push_back(std::move(received));
        if (auto found = routes.find(req.path); found != routes.end()) route = found->second;
    }
    if (!route) {
        res.status = 404;
        res.set_content("Not found", "text/plain");
        return;
    }
    switch (route->kind) {
        case Route::Kind::Serve:
            Answer(res, *route);
            return;
        case Route::Kind::Redirect:
            res.set_redirect(route->location, route->status);
            return;
        case Route::Kind::Hold:
            if (!WaitUntil([&] { return route->released; })) {
                res.status = 503;
                return;
            }
            Answer(res, *route);
            return;
        case Route::Kind::File: {
            // Opened for each request; the last callback closes it whether or not the transfer
            // succeeded.
            int fd = ::open(route->filePath.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0) {
                if (fd >= 0) ::close(fd);
                res.status = 404;
                return;
            }
            // Shared, because httplib stores the callback as a std::function, which must be
            // copyable and so cannot own the buffer alone.
            auto buffer = std::make_shared<std::string>(FileChunk, '\0');
            res.set_content_provider(
                static_cast<std::size_t>(info.st_size), route->contentType,
                [this, fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (Stopping()) return false;
                    // httplib calls back with the new offset until the announced size is sent. A
                    // file that has shrunk since fstat gives 0 here, and returning false ends the
                    // answer short.
                    ssize_t n =
                        ::pread(fd, buffer->data(), std::min(length, FileChunk), static_cast<off_t>(offset));
                    if (n <= 0) return false;
                    return sink.write(buffer->data(), static_cast<std::size_t>(n));
                },
                [fd](bool) { ::close(fd); });
            return;
        }
        case Route::Kind::Trickle:
            if (route->chunked) {
                res.set_chunked_content_provider(
                    route->contentType, [this, route](std::size_t offset, httplib::DataSink& sink) {
                        // With a body of 10 bytes and 4 per step, three steps send 4, 4 and 2
                        // bytes; at offset 10 the end is sent without using a step.
                        if (offset >= route->body.size()) {
                            sink.done();
                            return true;
                        }
                        std::unique_lock lock(mutex);
                        changed.wait(lock, [&] { return stopping || route->steps > 0; });
                        if (stopping) return false;
                        --route->steps;
                        // A slow client can block the write, and Step must not wait behind it for
                        // the mutex.
                        lock.unlock();
                        return sink.write(route->body.data() + offset,
                                          std::min(route->body.size() - offset, route->bytesPerStep));
                    });
                return;
            }
            res.set_content_provider(
                route->body.size(), route->contentType,
                [this, route](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (route->interval.count() == 0) {
                        std::unique_lock lock(mutex);
                        changed.wait(lock, [&] { return stopping || route->steps > 0; });
                        if (stopping) return false;
                        --route->steps;
                    } else {
                        std::unique_lock lock(mutex);
                        // Ends early only for a stop; on a timeout wait_for returns false and the
                        // next piece goes out. The first piece waits one interval too: 10 bytes at
                        // 4 per step and 50 ms go out after about 50, 100 and 150 ms.
                        if (changed.wait_for(lock, route->interval, [&] { return stopping; })) return false;
                    }
                    return sink.write(route->body.data() + offset, std::min(length, route->bytesPerStep));
                });
            return;
        case Route::Kind::CutShort:
            res.set_content_provider(static_cast<std::size_t>(route->announced), route->contentType,
                                     [route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // With 5 bytes of body and 8 announced, the client gets 5
                                         // and then the end of the connection.
                                         if (offset < route->body.size())
                                             sink.write(route->body.data() + offset,
                                                        route->body.size() - offset);
                                         return false;  // closes the connection short of the announced length
                                     });
            return;
        case Route::Kind::Flood:
            if (route->chunked) {
                res.set_chunked_content_provider(
                    route->contentType, [this, route](std::size_t offset, httplib::DataSink& sink) {
                        static const std::string piece(64 * 1024, 'f');
                        if (Stopping()) return false;
                        if (offset >= route->announced) {
                            sink.done();
                            return true;
                        }
                        // A length of 100000 goes out as 65536 and then 34464 bytes.
                        const auto length = std::min<std::uint64_t>(route->announced - offset, piece.size());
                        if (sink.write(piece.data(), static_cast<std::size_t>(length))) return true;
                        std::lock_guard lock(mutex);
                        ++route->drops;
                        return false;
                    });
                return;
            }
            res.set_content_provider(
                static_cast<std::size_t>(route->announced), route->contentType,
                [this, route](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    static const std::string piece(64 * 1024, 'f');
                    if (Stopping()) return false;
                    (void)offset;
                    if (sink.write(piece.data(), std::min(length, piece.size()))) return true;
                    std::lock_guard lock(mutex);
                    ++route->drops;
                    return false;
                });
            return;
        case Route::Kind::SendThenHold:
            // The one extra byte is never sent: after a 5-byte body, 6 are announced, so httplib
            // asks again at offset 5 and the wait begins there with the connection still open.
            res.set_content_provider(route->body.size() + 1, route->contentType,
                                     [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < route->body.size())
                                             return sink.write(route->body.data() + offset,
                                                               route->body.size() - offset);
                                         WaitUntil([&] { return route->released; });
                                         return false;
                                     });
            return;
    }
}

LoopbackServer::LoopbackServer(const TestAuthority& authority, std::vector<std::string> hostNames)
    : impl_(std::make_unique<Impl>()), hostNames_(std::move(hostNames)) {
    Tools::KeyAndCertificate certificate = Tools::IssueServerCertificate(*authority.keys_, hostNames_);
    impl_->server =
        std::make_unique<httplib::SSLServer>(certificate.certificate.get(), certificate.key.get());
    if (!impl_->server->is_valid()) Fail("TLS set-up failed");
    auto& server = *impl_->server;
    // One request per connection and short idle waits, so that stopping never waits for an idle
    // connection; enough workers for the connections a test holds at once.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2);
    // A held or trickling answer keeps its worker for the whole wait, so with 16 of them open the
    // next connection waits in the queue.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    };
    // One handler takes each path, so unscripted paths also reach Handle and are logged before
    // their 404.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // Bound here and not on the listener thread, so port_ is known when the constructor returns
    // and a failure can be thrown to the caller.
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) Fail("cannot bind 127.0.0.1");
    impl_->listener = std::thread([&server] { server.listen_after_bind(); });
    // A stop before the listener runs would be missed by the server library and leave it running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

std::vector<std::string> LoopbackServer::ConnectTo() const {
    std::vector<std::string> entries;
    // For port 40123, connections meant for the host's port 443 go to port 40123 on the loopback
    // address, while URLs keep the host name that the certificate carries.
    for (const std::string& host : hostNames_)
        entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
    return entries;
}

void LoopbackServer::Script(const std::string& path, Route route) {
    std::lock_guard lock(impl_->mutex);
    // Scripting a path again replaces its Route: a running answer keeps the old one, while Step,
    // Release and DropCount reach only the new one, which starts from zero.
    impl_->routes[path] = std::make_shared<Route>(std::move(route));
}

// The caller must hold the mutex. A path without a script throws, which catches a mistyped path in
// Step, Release or DropCount.
std::shared_ptr<LoopbackServer::Route> LoopbackServer::RouteFor(const std::string& path) const {
    auto found = impl_->routes.find(path);
    if (found == impl_->routes.end()) Fail("no script for " + path);
    return found->second;
}

void LoopbackServer::Serve(const std::string& path, std::string body, std::string contentType, int status) {
    Route route;
    route.status = status;
    route.body = std::move(body);
    route.contentType = std::move(contentType);
    Script(path, std::move(route));
}

void LoopbackServer::ServeFile(const std::string& path, std::string filePath, std::string contentType) {
    Route route;
    route.kind = Route::Kind::File;
    route.filePath = std::move(filePath);
    route.contentType = std::move(contentType);
    Script(path, std::move(route));
}

void LoopbackServer::Redirect(const std::string& path, std::string location, int status) {
    Route route;
    route.kind = Route::Kind::Redirect;
    route.status = status;
    route.location = std::move(location);
    Script(path, std::move(route));
}

void LoopbackServer::Hold(const std::string& path, std::string body, std::string contentType) {
    Route route;
    route.kind = Route::Kind::Hold;
    route.body = std::move(body);
    route.contentType = std::move(contentType);
    Script(path, std::move(route));
}

void LoopbackServer::Trickle(const std::string& path, std::string body, std::size_t bytesPerStep,
                             std::chrono::milliseconds interval) {
    Route route;
    route.kind = Route::Kind::Trickle;
    route.body = std::move(body);
    route.contentType = "application/octet-stream";
    // At least 1: with 0 the offset would not advance and the body would never end.
    route.bytesPerStep = std::max<std::size_t>(bytesPerStep, 1);
    route.interval = interval;
    Script(path, std::move(route));
}

void LoopbackServer::TrickleChunked(const std::string& path, std::string body, std::size_t bytesPerStep) {
    Route route;
    route.kind = Route::Kind::Trickle;
    route.chunked = true;
    route.body = std::move(body);
    route.contentType = "application/octet-stream";
    route.bytesPerStep = std::max<std::size_t>(bytesPerStep, 1);
    Script(path, std::move(route));
}

void LoopbackServer::Step(const std::string& path, int steps) {
    {
        std::lock_guard lock(impl_->mutex);
        // Steps add up when no worker waits: three steps given before the request let three pieces
        // go out at once. Requests on the same path draw on the same count, so one step sends one
        // piece to one of them.
        RouteFor(path)->steps += steps;
    }
    impl_->changed.notify_all();
}

void LoopbackServer::CutShort(const std::string& path, std::string body, std::uint64_t announcedLength) {
    Route route;
    route.kind = Route::Kind::CutShort;
    route.body = std::move(body);
    route.contentType = "application/octet-stream";
    route.announced = announcedLength;
    Script(path, std::move(route));
}

void LoopbackServer::SendThenHold(const std::string& path, std::string body) {
    Route route;
    route.kind = Route::Kind::SendThenHold;
    route.body = std::move(body);
    route.contentType = "application/octet-stream";
    Script(path, std::move(route));
}

void LoopbackServer::Release(const std::string& path) {
    {
        std::lock_guard lock(impl_->mutex);
        RouteFor(path)->released = true;
    }
    impl_->changed.notify_all();
}

void LoopbackServer::Flood(const std::string& path, std::uint64_t announcedLength) {
    Route route;
    route.kind = Route::Kind::Flood;
    route.announced = announcedLength;
    route.contentType = "application/octet-stream";
    Script(path, std::move(route));
}

void LoopbackServer::FloodChunked(const std::string& path, std::uint64_t length) {
    Route route;
    route.kind = Route::Kind::Flood;
    route.chunked = true;
    route.announced = length;
    route.contentType = "application/octet-stream";
    Script(path, std::move(route));
}

int LoopbackServer::DropCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return RouteFor(path)->drops;
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int LoopbackServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    // Requests are logged as they arrive, so held ones and those answered 404 are counted too.
    return static_cast<int>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                          [&](const ReceivedRequest& r) { return r.path == path; }));
}

void LoopbackServer::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // A second call, such as the destructor's after an explicit Stop, must leave here: joining
        // the thread again would throw.
        if (impl_->stopped) return;
        impl_->stopped = true;
        impl_->stopping = true;
    }
    // Waiters are woken before the join: the listener ends only after httplib's workers have
    // finished, and a worker still in a wait would block it.
    impl_->changed.notify_all();
    impl_->server->stop();
    impl_->listener.join();
}

}  // namespace Quillfen::Boot::Testing
