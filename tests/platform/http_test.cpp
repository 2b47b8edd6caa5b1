// The real client against the loopback HTTPS server, reached with production host names through the
// client's connect-to setting.
#include "platform/system/http.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "build_settings.h"
#include "platform/engine/engine.h"
#include "platform/system/http_trust.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_maker.h"

using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::string StorageHost = QUILLFEN_ALLOWED_HOST_1;

std::string HostOf(const std::string& url) {
    std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

std::string PathOf(const std::string& url) {
    return url.substr(url.find('/', url.find("://") + 3));
}

std::string StorageUrl(const std::string& path) {
    return "https://" + StorageHost + path;
}

// Each byte depends on its index alone, so a shorter pattern is the beginning of a longer one,
// which lets a partial file be compared with Pattern(20). The product by itself repeats every 256
// bytes; the i / 977 term breaks that up, so a lost or doubled block shows. Byte 977 is (127987 +
// 1) & 0xFF = 244.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return bytes;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

class HttpClientTest : public ::testing::Test {
protected:
    // Every request must ignore the proxy variables of the environment: these point at a port where
    // nothing listens, so a request that used them would fail.
    static void SetUpTestSuite() {
        // Set once for the suite, replacing values already there, and left set for the rest of the
        // process. Both spellings are covered because either may be honoured.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            setenv(name, "http://127.0.0.1:9", 1);
    }

    HttpClientTest() {
        // The certificate has to be on disk before a client is given its path, which is why the
        // client is made here in the body and not with the other members.
        authority.WriteCertificate(CaFile());
        client = std::make_unique<HttpClient>(HttpClientSettings{CaFile(), server.ConnectTo()});
    }

    std::string CaFile() const { return temp / "ca.pem"; }

    // Without a file path the body is collected in memory. The caller owns the request, and
    // letting go of it while it runs ends the transfer, so the result must be kept until the
    // request is done.
    std::unique_ptr<HttpRequest> Get(const std::string& url, std::optional<std::string> file = std::nullopt) {
        HttpRequestOptions options;
        options.url = url;
        options.filePath = std::move(file);
        return client->Send(std::move(options));
    }

    // Polls like the engine's frames do until `ready` holds.
    template <class Ready>
    void PollUntil(Ready ready) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (true) {
            // Polling comes before the check, so `ready` judges the state this poll has just
            // published, and it is called at least once.
            client->Poll();
            if (ready()) return;
            // A fatal assertion leaves only this helper: after a time-out the calling test goes on
            // with its next line, with the failure recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
            std::this_thread::sleep_for(1ms);
        }
    }

    void Finish(HttpRequest& request) {
        PollUntil([&] { return request.IsDone(); });
    }

    // Members are destroyed from the last to the first: the client stops its transfers while the
    // server is still there, and the folder goes after everything that uses files in it.
    TempFolder temp;
    TestAuthority authority;
    // The certificate covers two names, the storage host and the host of the status URL, so both
    // kinds of request pass the host name check.
    LoopbackServer server{authority, {StorageHost, HostOf(QUILLFEN_STATUS_URL)}};
    std::unique_ptr<HttpClient> client;
};

TEST_F(HttpClientTest, SuccessDeliversTheWholeBodyToEitherSink) {
    // Larger than the file sink's buffer, so buffered and direct writes both happen.
    const std::string body = Pattern(3 * 1024 * 1024 + 17);
    server.Serve("/big.bin", body);
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file sink" : "memory sink");
        std::string file = temp / "big.part";
        auto request = Get(StorageUrl("/big.bin"), toFile ? std::optional(file) : std::nullopt);
        // Nothing has been polled yet, and a request changes its visible state only at a poll, so
        // this holds however fast the transfer is.
        EXPECT_FALSE(request->IsDone());
        EXPECT_EQ(request->Result(), HttpResult::InProgress);
        Finish(*request);
        EXPECT_EQ(request->Result(), HttpResult::Success) << request->ErrorText();
        EXPECT_EQ(request->StatusCode(), 200);
        EXPECT_EQ(request->ErrorText(), "");
        EXPECT_EQ(request->ReceivedBytes(), body.size());
        if (toFile) {
            // Complete and closed by the time the request reports done; kept by abort and release.
            EXPECT_EQ(ReadFile(file), body);
            EXPECT_EQ(request->Body(), "");
            // Aborting a finished request changes nothing: the result stays Success and the file
            // stays, although an abort during the transfer may delete it.
            request->Abort();
            EXPECT_EQ(request->Result(), HttpResult::Success);
            request.reset();
            EXPECT_EQ(std::filesystem::file_size(file), body.size());
        } else {
            EXPECT_EQ(request->Body(), body);
        }
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreNotSuccessAndKeepTheirCode) {
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        server.Serve("/status", "failure page", "text/plain", status);
        auto request = Get(StorageUrl("/status"));
        Finish(*request);
        // The exchange itself worked, so this is a protocol error with the server's code, distinct
        // from a connection error, where no usable answer came.
        EXPECT_EQ(request->Result(), HttpResult::ProtocolError);
        EXPECT_EQ(request->StatusCode(), status);
        EXPECT_NE(request->ErrorText(), "");
    }
}

TEST_F(HttpClientTest, RedirectsFollowOnlyUpToTheLimit) {
    server.Serve("/target", "arrived", "text/plain");
    server.Redirect("/one-hop", StorageUrl("/target"));
    server.Redirect("/two-hops", StorageUrl("/one-hop"));
    // Leads from HTTPS to plain HTTP on the same host, a step the client has to refuse however
    // many redirects are allowed.
    server.Redirect("/to-plain", "http://" + StorageHost + "/target");
    struct Case {
        std::string path;
        int limit;
        HttpResult result;
        std::int64_t status;
        // How many requests may arrive at the final page; 0 shows that the last hop was not
        // followed at all.
        int targetRequests;
    };
    // With a limit of 1, "/two-hops" is followed to "/one-hop", whose own redirect is one too
    // many, so the 302 is the final status. "/to-plain" has a limit of 5, so there it is the
    // scheme that stops it, reported as a connection error.
    for (const Case& c : {Case{"/one-hop", 0, HttpResult::ProtocolError, 302, 0},
                          Case{"/two-hops", 1, HttpResult::ProtocolError, 302, 0},
                          Case{"/to-plain", 5, HttpResult::ConnectionError, 302, 0},
                          Case{"/one-hop", 1, HttpResult::Success, 200, 1}}) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        // The server's counts add up over the whole test, so each case compares against the count
        // from before it.
        int before = server.RequestCount("/target");
        HttpRequestOptions options;
        options.url = StorageUrl(c.path);
        options.redirectLimit = c.limit;
        auto request = client->Send(options);
        Finish(*request);
        EXPECT_EQ(request->Result(), c.result) << request->ErrorText();
        EXPECT_EQ(request->StatusCode(), c.status);
        EXPECT_EQ(server.RequestCount("/target") - before, c.targetRequests);
        if (c.result == HttpResult::Success) {
            EXPECT_EQ(request->Body(), "arrived");
        }
    }
}

TEST_F(HttpClientTest, BodyShorterThanAnnouncedIsNotSuccess) {
    // Sends 1000 bytes after announcing 2000 and then ends, as a dropped connection would.
    server.CutShort("/short.bin", Pattern(1000), 2000);
    auto request = Get(StorageUrl("/short.bin"), temp / "short.part");
    Finish(*request);
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    // The status line had arrived, so the code is 200 even though the request failed: Result, not
    // StatusCode, tells whether a body is complete.
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_NE(request->ErrorText(), "");
}

TEST_F(HttpClientTest, TimeLimitEndsARequestThatGetsNoAnswer) {
    // The limit runs from the send and covers setting up the connection too. A loaded machine can
    // stretch the TLS handshake past a short limit: that request never reaches the server and shows
    // nothing about an answer that does not come, so it is made again with twice the limit. With
    // time to spare the first attempt counts; the limit itself holds in every attempt.
    for (auto limit = 300ms;; limit *= 2) {
        SCOPED_TRACE("limit " + std::to_string(limit.count()) + " ms");
        // Each attempt gets a path of its own, so a count of 1 can only come from this attempt and
        // not from an earlier one that the server still holds.
        const std::string path = "/silent-" + std::to_string(limit.count());
        server.Hold(path);
        HttpRequestOptions options;
        options.url = StorageUrl(path);
        options.timeLimit = limit;
        auto started = std::chrono::steady_clock::now();
        auto request = client->Send(options);
        // The server's count is read before the next poll: if that poll still sees the request
        // running, the server held it while it waited for an answer.
        bool atServer = false;
        bool heldWhileRunning = false;
        PollUntil([&] {
            if (request->IsDone()) return true;
            // Uses the count read in the previous round. Seen at the server in one round and still
            // running after the next poll means that the request really was waiting for an answer.
            heldWhileRunning = heldWhileRunning || atServer;
            atServer = server.RequestCount(path) == 1;
            return false;
        });
        // Only ending too early is an error here; on a loaded machine the end may well be noticed
        // later than the limit.
        EXPECT_GE(std::chrono::steady_clock::now() - started, limit);
        EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
        EXPECT_EQ(request->StatusCode(), 0);
        EXPECT_EQ(request->Body(), "");
        EXPECT_LE(server.RequestCount(path), 1);
        if (heldWhileRunning) break;
        // The limits go 300, 600, 1200, 2400, 4800 and 9600 ms, so there are at most six attempts,
        // and even the longest fits into the 30 seconds PollUntil allows.
        ASSERT_LT(limit, 9600ms) << "no attempt reached the server within its limit";
    }
    // The server still holds those connections; stopping it must not wait for them.
}

TEST_F(HttpClientTest, CertificatesAreCheckedForAuthorityAndHostName) {
    TestAuthority stranger("Someone Else");
    // This server shows the right host name, signed by an authority the client was not given, so
    // the authority is the one thing wrong.
    LoopbackServer impostor(stranger, {StorageHost});
    impostor.Serve("/file.bin", "secret");
    // The trusted server's certificate does not name this host.
    const std::string otherHost = "other." + StorageHost;
    server.Serve("/file.bin", "secret");
    struct Case {
        std::string what;
        std::string url;
        std::vector<std::string> connectTo;
        const LoopbackServer* reached;
    };
    for (const Case& c :
         {Case{"untrusted authority", StorageUrl("/file.bin"), impostor.ConnectTo(), &impostor},
          Case{"other host name",
               "https://" + otherHost + "/file.bin",
               {otherHost + ":443:127.0.0.1:" + std::to_string(server.Port())},
               &server}}) {
        SCOPED_TRACE(c.what);
        // A client of its own, which the fixture's helpers would not drive since they poll the
        // shared one; hence the loop written out below.
        HttpClient misled(HttpClientSettings{CaFile(), c.connectTo});
        HttpRequestOptions options;
        options.url = c.url;
        auto request = misled.Send(options);
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
            misled.Poll();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
        // The text has to speak of a certificate, so a connection that failed for some other cause
        // doesn't pass for a refusal.
        EXPECT_NE(request->ErrorText().find("certificate"), std::string::npos) << request->ErrorText();
        EXPECT_EQ(request->Body(), "");
        // The refusal comes during the handshake: the server never gets to see a request, not even
        // its path.
        EXPECT_TRUE(c.reached->Requests().empty());
    }
}

TEST_F(HttpClientTest, AbortEndsTheRequestAtOnceAndDeletesTheFileWhenTold) {
    for (bool deleteFile : {true, false}) {
        SCOPED_TRACE(deleteFile ? "delete on abort" : "keep on abort");
        // Sends more than a client would expect, then holds the connection open.
        server.SendThenHold("/endless.bin", Pattern(5000));
        std::string file = temp / "endless.part";
        HttpRequestOptions options;
        options.url = StorageUrl("/endless.bin");
        options.filePath = file;
        options.deleteFileOnAbort = deleteFile;
        auto request = client->Send(options);
        // Waits until all 5000 bytes are in, so that the abort hits a transfer under way with its
        // file already made.
        PollUntil([&] { return request->ReceivedBytes() == 5000; });
        ASSERT_FALSE(request->IsDone());

        request->Abort();
        // No poll lies between the abort and these checks: the request is done, and its file is
        // dealt with, by the time Abort returns.
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
        EXPECT_EQ(Exists(file), !deleteFile);
        // Later frames: the transfer thread lets go without bringing the file back.
        for (int frame = 0; frame < 20; ++frame) {
            client->Poll();
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(Exists(file), !deleteFile);
        // The count stays at what it was when the request ended; later polls don't add to it.
        EXPECT_EQ(request->ReceivedBytes(), 5000u);
        // Lets the held connection go before the next round serves the same path again.
        server.Release("/endless.bin");
    }
}

TEST_F(HttpClientTest, ReleasingARunningRequestDeletesItsFile) {
    server.Trickle("/slow.bin", Pattern(100), 10);
    std::string file = temp / "slow.part";
    auto request = Get(StorageUrl("/slow.bin"), file);
    server.Step("/slow.bin");
    PollUntil([&] { return request->ReceivedBytes() == 10; });
    // Releasing a running request works as an abort does, and the file is gone as soon as the
    // destructor returns. The finished request in the success test keeps its file.
    request.reset();
    EXPECT_FALSE(Exists(file));
    // Two polls with a pause between them give the transfer thread time to notice the release; the
    // file must not come back through a late write.
    client->Poll();
    std::this_thread::sleep_for(20ms);
    client->Poll();
    EXPECT_FALSE(Exists(file));
}

TEST_F(HttpClientTest, ReceivedBytesGrowDuringATrickleAndChangeOnlyAtPolls) {
    // Thirty bytes go out in pieces of ten, one for each Step, so the test decides how much can
    // have arrived at any moment.
    server.Trickle("/trickle.bin", Pattern(30), 10);
    std::string file = temp / "trickle.part";
    auto request = Get(StorageUrl("/trickle.bin"), file);
    // No piece has been let go yet, so even after a poll the count has to be 0.
    client->Poll();
    EXPECT_EQ(request->ReceivedBytes(), 0u);
    for (std::uint64_t expected : {10u, 20u}) {
        server.Step("/trickle.bin");
        PollUntil([&] { return request->ReceivedBytes() == expected; });
        EXPECT_FALSE(request->IsDone());
    }
    server.Step("/trickle.bin");
    // Gives the last piece time to arrive on the transfer thread. The main thread must still see
    // 20 bytes and a running request, because the news is handed over only in Poll.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(request->ReceivedBytes(), 20u) << "changed without a poll";
    EXPECT_FALSE(request->IsDone()) << "changed without a poll";
    Finish(*request);
    EXPECT_EQ(request->Result(), HttpResult::Success);
    EXPECT_EQ(request->ReceivedBytes(), 30u);
    EXPECT_EQ(ReadFile(file), Pattern(30));
}

TEST_F(HttpClientTest, TextIsReadInTheCharsetTheResponseNames) {
    struct Case {
        std::string contentType;
        std::string body;
        std::string text;
    };
    // The byte E1 is "á" in Latin-1 and becomes C3 A1. The byte 80 shows that Latin-1 and
    // windows-1252 are kept apart: the first gives U+0080, the second the euro sign. A charset
    // that is missing or not supported is read as UTF-8, a byte that is invalid there becomes
    // U+FFFD, and a leading byte order mark is dropped.
    for (const Case& c : {
             Case{"text/plain; charset=utf-8", "Ol\xC3\xA1", "Ol\xC3\xA1"},
             Case{"application/json; charset=ISO-8859-1", "Ol\xE1", "Ol\xC3\xA1"},
             Case{"text/plain;charset=\"latin1\"", "\xE7\xE3", "\xC3\xA7\xC3\xA3"},
             Case{"text/plain; charset=iso-8859-1", "\x80", "\xC2\x80"},
             Case{"text/plain; charset=windows-1252", "\x80 \x93x\x94",
                  "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
             Case{"application/json", "Ol\xC3\xA1", "Ol\xC3\xA1"},
             Case{"text/plain; charset=koi8-r", "Ol\xC3\xA1", "Ol\xC3\xA1"},
             Case{"text/plain", "a\xFF", "a\xEF\xBF\xBD"},
             Case{"text/plain; charset=utf-8", "", ""},
             Case{"text/plain", "\xEF\xBB\xBFOl\xC3\xA1", "Ol\xC3\xA1"},
         }) {
        SCOPED_TRACE(c.contentType);
        server.Serve("/text", c.body, c.contentType);
        // Without the text option the same bytes come through untouched, whatever charset the
        // response names.
        for (bool isText : {false, true}) {
            HttpRequestOptions options;
            options.url = StorageUrl("/text");
            options.bodyIsText = isText;
            auto request = client->Send(options);
            Finish(*request);
            ASSERT_EQ(request->Result(), HttpResult::Success);
            EXPECT_EQ(request->Body(), isText ? c.text : c.body);
            // TakeBody hands out the same content as Body but leaves the request without it, so it
            // can be taken only once.
            EXPECT_EQ(request->TakeBody(), isText ? c.text : c.body);
            EXPECT_EQ(request->Body(), "");
        }
    }
}

TEST_F(HttpClientTest, PostSendsTheExactBodyBytesAndHeaders) {
    const std::string path = PathOf(QUILLFEN_STATUS_URL);
    server.Serve(path, "{}", "application/json");
    // The s suffix keeps the zero byte and what follows it, so the body is 28 bytes long. Code
    // that measured it as a C string would stop at 25.
    const std::string body = "{\"data\":{\"channel\":\"\xC3\xA9\"}}\0\r\n"s;
    HttpRequestOptions options;
    options.method = "POST";
    options.url = QUILLFEN_STATUS_URL;
    options.headers = {{"Content-Type", "application/json"}};
    options.body = body;
    options.redirectLimit = 0;
    options.timeLimit = 20s;
    auto request = client->Send(options);
    Finish(*request);
    ASSERT_EQ(request->Result(), HttpResult::Success) << request->ErrorText();

    options.headers.clear();
    // Sends the same options again without headers, to show that the client adds no content type
    // of its own.
    auto bare = client->Send(options);
    Finish(*bare);

    auto received = server.Requests();
    // The first request was finished before the second was sent, so entry 0 is the one with the
    // header and entry 1 the bare one.
    ASSERT_EQ(received.size(), 2u);
    for (const ReceivedRequest& r : received) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, path);
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
        // Neither header was asked for. An Expect header would make the client wait for an interim
        // answer before the body, and Accept-Encoding would invite a compressed response.
        EXPECT_FALSE(r.Header("Expect"));
        EXPECT_FALSE(r.Header("Accept-Encoding"));
    }
    EXPECT_EQ(received[0].Header("Content-Type"), "application/json");
    EXPECT_FALSE(received[1].Header("Content-Type")) << "no content type made up for a raw body";
}

TEST_F(HttpClientTest, FileLocationsReadFilesButNotFolders) {
    WriteFile(temp / "boot/base.json", "{\"schemaVersion\":1}");
    std::filesystem::create_directories(temp / "boot/folder");
    struct Case {
        std::string url;
        HttpResult result;
        std::string body;
    };
    // A folder fails just as a missing file does and is not answered with a listing.
    for (const Case& c :
         {Case{"file://" + (temp / "boot/base.json"), HttpResult::Success, "{\"schemaVersion\":1}"},
          Case{"file://" + (temp / "boot/folder"), HttpResult::ConnectionError, ""},
          Case{"file://" + (temp / "boot/missing.json"), HttpResult::ConnectionError, ""}}) {
        SCOPED_TRACE(c.url);
        auto request = Get(c.url);
        Finish(*request);
        EXPECT_EQ(request->Result(), c.result) << request->ErrorText();
        EXPECT_EQ(request->Body(), c.body);
        // Ties the two together: there is an error text exactly when the request did not succeed.
        EXPECT_EQ(request->ErrorText().empty(), c.result == HttpResult::Success);
    }
}

TEST_F(HttpClientTest, OnlyHttpsReachesTheNetwork) {
    // One scheme is written in capitals, so the check must not depend on the case of the letters.
    for (const std::string& url :
         {"http://" + StorageHost + "/file.bin", "HTTP://" + StorageHost + "/file.bin",
          "ftp://" + StorageHost + "/file.bin", "gopher://" + StorageHost + "/"}) {
        SCOPED_TRACE(url);
        auto request = Get(url);
        Finish(*request);
        EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
        EXPECT_NE(request->ErrorText(), "");
    }
    // Proves that nothing was sent: a request that went out and was merely turned down later would
    // be listed here.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, FileSinkThatCannotBeMadeFailsWithoutTheNetwork) {
    server.Serve("/file.bin", "bytes");
    // The parent folder does not exist, so the file cannot be opened; the client doesn't create
    // folders for it.
    auto request = Get(StorageUrl("/file.bin"), temp / "no-such-folder/file.part");
    // The failure needs no network, yet it too shows only after a poll, so callers meet one order
    // of events for every request.
    EXPECT_FALSE(request->IsDone());
    Finish(*request);
    // A result of its own for trouble on the receiving side, so a local file problem is not
    // mistaken for a connection problem.
    EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
    EXPECT_NE(request->ErrorText(), "");
    EXPECT_EQ(server.RequestCount("/file.bin"), 0);
}

TEST_F(HttpClientTest, ServerStoppingDuringAHeldRequestEndsItWithoutSuccess) {
    server.Hold("/held");
    auto request = Get(StorageUrl("/held"));
    // Waits until the server has the request, so the stop meets one that is being held and not one
    // still connecting.
    PollUntil([&] { return server.RequestCount("/held") == 1; });
    server.Stop();
    Finish(*request);
    // Which error it is depends on how the connection breaks, so only success is ruled out.
    EXPECT_NE(request->Result(), HttpResult::Success);
}

TEST_F(HttpClientTest, StoppingTheClientEndsRunningRequestsAndDeletesTheirFiles) {
    server.Trickle("/slow.bin", Pattern(100), 10);
    std::string file = temp / "slow.part";
    auto request = Get(StorageUrl("/slow.bin"), file);
    server.Step("/slow.bin");
    PollUntil([&] { return request->ReceivedBytes() == 10; });
    // Destroys the client before its request. The request object stays valid and is already done,
    // although no one can poll any more.
    client.reset();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_FALSE(Exists(file));
    request->Abort();  // harmless once the client is gone
}

TEST_F(HttpClientTest, EveryEngineDrivesTheInstalledClientWithoutAPumpOfTheHost) {
    server.Serve("/file.bin", "bytes");
    // Installed before the engine is made and, being declared first, still installed while the
    // engine shuts down.
    ScopedHttpClient installed(*client);
    Engine engine;  // the host adds no pump of its own
    auto request = Get(StorageUrl("/file.bin"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Does not use PollUntil, which polls the client itself and would hide an engine that failed
    // to do so.
    while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
        engine.StepFrame(1.0f / 60.0f);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::Success);
    EXPECT_EQ(request->Body(), "bytes");
}

TEST_F(HttpClientTest, ArchiveLocationsReadEntriesOfTheAppArchiveAsFileLocationsReadFiles) {
    const std::string apk = temp / "app/base.apk";
    const std::string big = Pattern(3 * 1024 * 1024 + 7);  // more than one read piece and sink buffer
    WriteZip(apk, {{"assets/boot/base.json", "{\"schemaVersion\":1}"},
                   {"assets/boot/code/Game.dll", big, true},
                   {"assets/boot/folder/", ""}});
    // The location names the archive file, then "!/", then the path inside the archive; the cases
    // add the rest of the entry's path.
    const std::string content = "jar:file://" + apk + "!/assets";
    struct Case {
        std::string url;
        HttpResult result;
        std::string body;
        // Compared word for word, since an archive location has to report a failure in the same
        // way as a file location.
        std::string error;
    };
    // An entry that stands for a folder can't be opened even though the archive lists it. If the
    // archive itself is missing, the text names only the archive, and a location without the "!/"
    // part is malformed.
    for (const Case& c : {
             Case{content + "/boot/base.json", HttpResult::Success, "{\"schemaVersion\":1}", ""},
             Case{content + "/boot/code/Game.dll", HttpResult::Success, big, ""},
             Case{content + "/boot/missing.json", HttpResult::ConnectionError, "",
                  "Couldn't open file " + apk + "!/assets/boot/missing.json"},
             Case{content + "/boot/folder/", HttpResult::ConnectionError, "",
                  "Couldn't open file " + apk + "!/assets/boot/folder/"},
             Case{"jar:file://" + (temp / "app/missing.apk") + "!/assets/boot/base.json",
                  HttpResult::ConnectionError, "", "Couldn't open file " + (temp / "app/missing.apk")},
             Case{"jar:file://" + apk, HttpResult::ConnectionError, "",
                  "Malformed archive location: jar:file://" + apk},
         }) {
        SCOPED_TRACE(c.url);
        for (bool toFile : {false, true}) {
            const std::string file = temp / "entry.part";
            auto request = Get(c.url, toFile ? std::optional(file) : std::nullopt);
            Finish(*request);
            EXPECT_EQ(request->Result(), c.result) << request->ErrorText();
            EXPECT_EQ(request->ErrorText(), c.error);
            EXPECT_EQ(toFile ? ReadFile(file) : request->Body(), c.body);
            // The count is taken after unpacking: it equals the size of the entry's content for
            // either sink.
            EXPECT_EQ(request->ReceivedBytes(), c.body.size());
        }
    }
    // A missing entry reads as a missing file does, in the same words.
    auto missingFile = Get("file://" + (temp / "app/missing.json"));
    Finish(*missingFile);
    EXPECT_EQ(missingFile->ErrorText(), "Couldn't open file " + (temp / "app/missing.json"));
}

TEST_F(HttpClientTest, ASizeLimitStopsTheTransferAtTheFirstByteBeyondIt) {
    // Bodies sent in chunks without a length, so that only the bytes themselves can pass the limit.
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file sink" : "memory sink");
        const std::string file = temp / "limited.part";
        // The limits sit on both sides of the 100 byte body: exactly 100 is allowed, and 99 is
        // passed by a single byte.
        for (std::uint64_t limit : {100, 99}) {
            // Limit and sink are part of the path, so each of the four rounds has a response with
            // its own steps.
            const std::string path = "/hundred-" + std::to_string(limit) + (toFile ? "-file" : "");
            server.TrickleChunked(path, Pattern(100), 100);
            HttpRequestOptions options;
            options.url = StorageUrl(path);
            options.sizeLimit = limit;
            if (toFile) options.filePath = file;
            auto request = client->Send(options);
            server.Step(path);
            Finish(*request);
            if (limit == 100) {
                EXPECT_EQ(request->Result(), HttpResult::Success) << request->ErrorText();
                EXPECT_EQ(toFile ? ReadFile(file) : request->Body(), Pattern(100));
            } else {
                EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
                EXPECT_EQ(request->ErrorText(), "The response body is larger than 99 bytes.");
                // The piece that passes the limit is counted, although it is not delivered.
                EXPECT_GT(request->ReceivedBytes(), 99u);
                EXPECT_TRUE(request->PassedSizeLimit());
            }
        }
    }

    // A body that would go on for ever: the request ends with the piece that passes the limit, while
    // the server still has more to send. What the file took stays within the limit; what memory
    // took (20 bytes) is dropped on the transfer thread, so the request the main thread sees ended
    // holds none of it.
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file sink" : "memory sink");
        const std::string path = std::string("/endless") + (toFile ? "-file" : "");
        server.TrickleChunked(path, Pattern(1000), 10);
        const std::string file = temp / "endless.part";
        HttpRequestOptions options;
        options.url = StorageUrl(path);
        // Pieces of 10 reach 10 and 20 within the limit; the third brings 30, passes 25 and ends
        // the request.
        options.sizeLimit = 25;
        if (toFile) options.filePath = file;
        // The partial file is read below, so it has to survive the end of the request.
        options.deleteFileOnAbort = false;
        auto request = client->Send(options);
        for (int step = 1; step <= 3; ++step) {
            server.Step(path);
            // Each piece is awaited before the next is let go, so the pieces can't arrive merged
            // and the totals stay at 10, 20 and 30. Being done counts as well, since the third
            // step ends the request.
            PollUntil([&] { return request->IsDone() || request->ReceivedBytes() == 10u * step; });
        }
        Finish(*request);
        EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
        EXPECT_EQ(request->ErrorText(), "The response body is larger than 25 bytes.");
        // Received and stored differ here: 30 bytes came in, but the file holds the first 20,
        // because the third piece is refused as a whole and not cut at 25.
        EXPECT_EQ(request->ReceivedBytes(), 30u);
        if (toFile)
            EXPECT_EQ(ReadFile(file), Pattern(20));
        else
            EXPECT_EQ(request->Body(), "");
    }
}

TEST_F(HttpClientTest, AnAnnouncedLengthOverTheLimitIsRefusedFromTheHeadersBeforeAnyOfTheBody) {
    // The server announces 100 bytes and sends none until a step that never comes: the refusal can
    // only come from the headers. Within the limit, the same answer is taken step by step.
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file sink" : "memory sink");
        const std::string file = temp / "announced.part";
        for (std::uint64_t limit : {99, 100}) {
            SCOPED_TRACE(limit);
            const std::string path = "/announced-" + std::to_string(limit) + (toFile ? "-file" : "");
            // Unlike the chunked variant this one announces its length, 100 bytes, and sends them
            // in two pieces of 50.
            server.Trickle(path, Pattern(100), 50);
            HttpRequestOptions options;
            options.url = StorageUrl(path);
            options.sizeLimit = limit;
            if (toFile) options.filePath = file;
            auto request = client->Send(options);
            // Both pieces are released only for the limit that allows them. At 99 no step is
            // given, so a client that waited for the body would time out.
            if (limit == 100) server.Step(path, 2);
            Finish(*request);
            if (limit == 99) {
                EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
                EXPECT_EQ(request->ErrorText(), "The response body is larger than 99 bytes.");
                // Zero received bytes together with PassedSizeLimit tells a refusal by the
                // announced length from one made during the transfer.
                EXPECT_EQ(request->ReceivedBytes(), 0u);
                EXPECT_TRUE(request->PassedSizeLimit());
                EXPECT_EQ(toFile ? ReadFile(file) : request->Body(), "");
            } else {
                EXPECT_EQ(request->Result(), HttpResult::Success) << request->ErrorText();
                EXPECT_FALSE(request->PassedSizeLimit());
                EXPECT_EQ(toFile ? ReadFile(file) : request->Body(), Pattern(100));
            }
        }
    }
}

TEST_F(HttpClientTest, AFolderOfCertificatesLaidOutAsAndroidsStoreIsTrusted) {
    // As the system store writes them: named by subject hash, a certificate with text around it.
    const std::string folder = temp / "cacerts";
    TestAuthority other("Another Authority");
    // The text before and after the certificate must not end up in the result, which holds the
    // certificate blocks alone.
    WriteFile(folder + "/5ad8a5d6.0",
              "Subject: Quillfen Test Authority\n" + authority.CertificatePem() + "SHA1 Fingerprint=00:11\n");
    WriteFile(folder + "/0a1b2c3d.0", other.CertificatePem());
    WriteFile(folder + "/README", "not a certificate");
    // A folder whose name looks like a certificate's; it is passed over, as the README is, without
    // making the load fail.
    std::filesystem::create_directories(folder + "/sub.0");
    // The order follows the file names, 0a1b2c3d before 5ad8a5d6, and not the order in which the
    // files were written.
    EXPECT_EQ(LoadCertificateFolder(folder), other.CertificatePem() + authority.CertificatePem());

    const std::string untrusting = temp / "other-cacerts";
    WriteFile(untrusting + "/0a1b2c3d.0", other.CertificatePem());
    // An empty folder means that no authority is trusted; the client must not fall back to some
    // other store.
    const std::string empty = temp / "empty-cacerts";
    std::filesystem::create_directories(empty);

    server.Serve("/file.bin", "trusted");
    for (const auto& [trust, result] :
         {std::pair{folder, HttpResult::Success}, std::pair{untrusting, HttpResult::ConnectionError},
          std::pair{empty, HttpResult::ConnectionError}}) {
        SCOPED_TRACE(trust);
        // The same setting that takes a single certificate file in the fixture takes a folder
        // here.
        HttpClient trusting(HttpClientSettings{trust, server.ConnectTo()});
        HttpRequestOptions options;
        options.url = StorageUrl("/file.bin");
        auto request = trusting.Send(options);
        while (!request->IsDone()) {
            trusting.Poll();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(request->Result(), result) << request->ErrorText();
    }
}

TEST(HttpTrust, TheFirstCandidateThatIsAFolderIsTaken) {
    TempFolder temp;
    WriteFile(temp / "file", "x");
    std::filesystem::create_directories(temp / "second");
    std::filesystem::create_directories(temp / "third");
    // The missing path and the plain file are passed over, and the search stops at the second
    // folder although the third would do as well. The pointers come from temporary strings that
    // live until the whole check has been evaluated.
    EXPECT_EQ(FirstFolder({(temp / "missing").c_str(), (temp / "file").c_str(), (temp / "second").c_str(),
                           (temp / "third").c_str()}),
              temp / "second");
    EXPECT_EQ(FirstFolder({(temp / "missing").c_str()}), "");
}

}  // namespace
