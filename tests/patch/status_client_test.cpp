// The update status client with the real HTTP client against the loopback HTTPS server, reached with
// the production status address through the client's connect-to setting and the test's own
// certificate authority. The engine's frames pump the client; real time is moved by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "patch/patch_runtime.h"
#include "patch/patch_runtime_boot.h"
#include "patch/patch_runtime_testing.h"
#include "patch/patch_store.h"
#include "platform/core/json.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/frame_pump.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace std::chrono_literals;
using Platform::LogEntry;
using Platform::LogLevel;
using Testing::PatchRuntimeAccess;
using Testing::StatusHost;
using Testing::StatusPath;

namespace {

const std::string RequestFailed =
    "Não conseguimos consultar a atualização. Confira sua conexão e tente novamente.";
const std::string Invalid = "A resposta de atualização é inválida.";
const std::string FailurePrefix = "[Patch] Status request failed: ";

std::string Body(std::int64_t version, const std::string& quotedChannel, std::int32_t known) {
    return "{\"data\":{\"versionCode\":" + std::to_string(version) + ",\"channel\":" + quotedChannel +
           ",\"knownPatchId\":" + std::to_string(known) + "}}";
}

// What one FetchStatus reported through `done`.
struct Report {
    int calls = 0;
    Text body;
    Text error;
};

class StatusClientTest : public ::testing::Test {
protected:
    StatusClientTest() {
        Platform::AppFolders::SetDataFolder(temp.Path());
        PatchRuntimeAccess::Reset();
        authority.WriteCertificate(CaFile());
        UseClient(server.ConnectTo());
    }
    ~StatusClientTest() override { PatchRuntimeAccess::Reset(); }

    std::string CaFile() const { return temp / "ca.pem"; }

    void UseClient(std::vector<std::string> connectTo) {
        scoped.reset();
        client.emplace(Platform::HttpClientSettings{CaFile(), std::move(connectTo)});
        scoped.emplace(*client);
    }

    // Publishes a base manifest for `version` with a store over the given ids.
    void Publish(std::int64_t version, std::int32_t active, std::int32_t pending) {
        Testing::WriteFile(temp / "patches/state.json",
                           "{\"schema\":1,\"baseVersionCode\":" + std::to_string(version) +
                               ",\"activePatchId\":" + std::to_string(active) +
                               ",\"previousPatchId\":0,\"pendingPatchId\":" + std::to_string(pending) +
                               ",\"bootAttempts\":0,\"rejectedPatchIds\":[]}");
        auto base = std::make_shared<PatchManifest>();
        base->baseVersionCode = version;
        PatchRuntimeWriter::PublishBase(base, PatchStore::Open(version));
    }

    // Frames (with a little wall-clock time each, for the transfer thread) until `ready` holds.
    bool PumpUntil(const std::function<bool()>& ready) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine.StepFrame(Testing::FrameDelta);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    Platform::RoutineHandle Start(const std::shared_ptr<Report>& report) {
        return engine.StartRoutine(PatchRuntimeAccess::FetchStatus([report](auto body, Text error) {
            ++report->calls;
            if (body) report->body = *body;
            report->error = std::move(error);
        }));
    }

    Report Fetch() {
        auto report = std::make_shared<Report>();
        Platform::RoutineHandle routine = Start(report);
        EXPECT_TRUE(PumpUntil([&] { return !routine.IsRunning(); })) << "the status request never completed";
        // Later frames call nothing more.
        Testing::StepFrames(engine, 3);
        EXPECT_EQ(report->calls, 1);
        return *report;
    }

    Testing::TempFolder temp;
    Testing::TestAuthority authority;
    Testing::LoopbackServer server{authority, {StatusHost()}};
    std::optional<Platform::HttpClient> client;
    std::optional<Platform::ScopedHttpClient> scoped;
    Platform::Engine engine;
    Testing::ManualRealTime clock{engine, 0};
    Platform::LogCapture log;
};

TEST_F(StatusClientTest, TheServiceReceivesOnePostWithTheExactBody) {
    struct Case {
        std::string name;
        bool publish;
        std::int32_t active, pending;
        std::string body;
    };
    for (const Case& c : {
             Case{"no store: version 0, known id 0", false, 0, 0, Body(0, "\"internal-alpha\"", 0)},
             Case{"pending above active", true, 3, 5, Body(1000, "\"internal-alpha\"", 5)},
             Case{"active above pending", true, 8, 0, Body(1000, "\"internal-alpha\"", 8)},
         }) {
        SCOPED_TRACE(c.name);
        PatchRuntimeAccess::Reset();
        std::filesystem::remove_all(temp / "patches");
        if (c.publish) Publish(1000, c.active, c.pending);
        const std::string answer = "{\"result\":{}}";
        server.Serve(StatusPath(), answer, "application/json");
        const std::size_t before = server.Requests().size();
        clock.Set(12.5);

        Report report = Fetch();
        EXPECT_EQ(report.body, answer);
        EXPECT_EQ(report.error, std::nullopt);
        EXPECT_EQ(PatchRuntime::LastStatusBody(), answer);
        EXPECT_EQ(PatchRuntime::LastStatusAt(), 12.5f);

        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const Testing::ReceivedRequest& received = requests.back();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, "/getClientStatus");
        EXPECT_EQ(received.body, c.body);
        EXPECT_EQ(received.Header("Content-Type"), "application/json");
        // Beyond what every HTTP request carries, the content type is the one header sent.
        for (const auto& [name, value] : received.headers)
            EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Content-Length" ||
                        name == "Content-Type")
                << name << ": " << value;
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(StatusClientTest, TheChannelIsQuotedSoThatNoChannelBreaksTheBody) {
    Publish(77, 2, 0);
    struct Case {
        std::string channel;
        std::string quoted;
    };
    for (const Case& c : {
             // Nothing to escape: the channel stands between the quotation marks as it is.
             Case{"internal-alpha", "\"internal-alpha\""},
             Case{"", "\"\""},
             Case{"canal/ç-β", "\"canal/ç-β\""},
             // JSON's escapes.
             Case{"a\"b", "\"a\\\"b\""},
             Case{"a\\b", "\"a\\\\b\""},
             Case{"a\nb\tc", "\"a\\nb\\tc\""},
             Case{std::string("x\x01y\x1f", 4), "\"x\\u0001y\\u001f\""},
             Case{"\",\"knownPatchId\":999999,\"x\":\"",
                  "\"\\\",\\\"knownPatchId\\\":999999,\\\"x\\\":\\\"\""},
         }) {
        SCOPED_TRACE(c.quoted);
        const std::string body = PatchRuntime::StatusRequestBody(77, c.channel);
        EXPECT_EQ(body, Body(77, c.quoted, 2));
        // The service reads back exactly the channel and the known id that were meant.
        auto data = Platform::ParseJsonObject(body)->Object("data");
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->Text("channel"), c.channel);
        EXPECT_EQ(data->Int32("knownPatchId"), 2);
        EXPECT_EQ(data->Int64("versionCode"), 77);
    }
}

TEST_F(StatusClientTest, AFailedRequestWarnsReportsThePlayerMessageAndKeepsTheLastAnswer) {
    Testing::TestAuthority stranger("Someone Else");
    Testing::LoopbackServer impostor(stranger, {StatusHost()});
    impostor.Serve(StatusPath(), "{\"result\":{}}", "application/json");
    struct Case {
        std::string name;
        std::function<void()> script;
        std::string codeAndSpace;
        std::string errorPart;  // expected inside the client's error text
    };
    for (const Case& c : {
             Case{"server error",
                  [&] {
                      UseClient(server.ConnectTo());
                      server.Serve(StatusPath(), "{\"result\":{}}", "application/json", 500);
                  },
                  "500 ", ""},
             Case{"redirect not followed",
                  [&] {
                      UseClient(server.ConnectTo());
                      server.Redirect(StatusPath(), "https://" + StatusHost() + "/elsewhere");
                  },
                  "302 ", ""},
             Case{"untrusted certificate", [&] { UseClient(impostor.ConnectTo()); }, "0 ", "certificate"},
             // An answer that goes on for ever is refused as it passes what any valid one can be.
             Case{"endless answer",
                  [&] {
                      UseClient(server.ConnectTo());
                      server.Flood(StatusPath(), std::uint64_t{1} << 36);
                  },
                  "200 ", "The response body is larger than 67108864 bytes."},
         }) {
        SCOPED_TRACE(c.name);
        server.Serve("/elsewhere", "{\"result\":{}}", "application/json");
        c.script();
        PatchRuntimeAccess::RememberStatus("earlier");
        const float rememberedAt = PatchRuntime::LastStatusAt();
        clock.Advance(5);
        log.Clear();

        Report report = Fetch();
        EXPECT_EQ(report.body, std::nullopt);
        EXPECT_EQ(report.error, RequestFailed);
        EXPECT_EQ(PatchRuntime::LastStatusBody(), "earlier");
        EXPECT_EQ(PatchRuntime::LastStatusAt(), rememberedAt);
        ASSERT_EQ(log.Entries().size(), 1u);
        const LogEntry& warning = log.Entries()[0];
        EXPECT_EQ(warning.level, LogLevel::Warning);
        EXPECT_EQ(warning.text.rfind(FailurePrefix + c.codeAndSpace, 0), 0u) << warning.text;
        EXPECT_GT(warning.text.size(), (FailurePrefix + c.codeAndSpace).size()) << "the client's error text";
        EXPECT_NE(warning.text.find(c.errorPart), std::string::npos) << warning.text;
        EXPECT_EQ(server.RequestCount("/elsewhere"), 0);
    }
    EXPECT_TRUE(impostor.Requests().empty()) << "no request crosses an untrusted connection";
}

TEST_F(StatusClientTest, EverySuccessfulAnswerIsRememberedAndThenParsed) {
    Testing::PatchFixture fixture;
    fixture.patchId = 4;
    fixture.files = {{"code/Game.dll", "module"}};
    const std::string offer = fixture.StatusResponseJson();
    struct Case {
        std::string name;
        std::string answer;
        std::string contentType;
        std::string remembered;
        std::int32_t offeredId;  // 0: no offer
        Text error;
    };
    for (const Case& c : {
             Case{"an offer", offer, "application/json", offer, 4, std::nullopt},
             Case{"another character set", "{\"result\":{\"patch\":null},\"note\":\"a\xE7\xE3o\"}",
                  "application/json; charset=ISO-8859-1", "{\"result\":{\"patch\":null},\"note\":\"ação\"}",
                  0, std::nullopt},
             Case{"empty", "", "application/json", "", 0, Invalid},
             Case{"no result", "{\"other\":1}", "application/json", "{\"other\":1}", 0, Invalid},
             Case{"null result", "{\"result\":null}", "application/json", "{\"result\":null}", 0, Invalid},
             Case{"no patch", "{\"result\":{}}", "application/json", "{\"result\":{}}", 0, std::nullopt},
             Case{"null patch", "{\"result\":{\"patch\":null}}", "", "{\"result\":{\"patch\":null}}", 0,
                  std::nullopt},
             Case{"zero id", "{\"result\":{\"patch\":{\"patchId\":0,\"manifest\":\"{}\"}}}",
                  "application/json", "{\"result\":{\"patch\":{\"patchId\":0,\"manifest\":\"{}\"}}}", 0,
                  std::nullopt},
             Case{"id -1", "{\"result\":{\"patch\":{\"patchId\":-1}}}", "application/json",
                  "{\"result\":{\"patch\":{\"patchId\":-1}}}", 0, std::nullopt},
             Case{"absent id", "{\"result\":{\"patch\":{\"signature\":\"AAAA\"}}}", "application/json",
                  "{\"result\":{\"patch\":{\"signature\":\"AAAA\"}}}", 0, std::nullopt},
             Case{"malformed", "{\"result\":{\"patch\":", "application/json", "{\"result\":{\"patch\":", 0,
                  Invalid},
             Case{"not JSON", "<html>busy</html>", "text/html", "<html>busy</html>", 0, Invalid},
             Case{"not an object", "[1,2]", "application/json", "[1,2]", 0, Invalid},
             Case{"id of the wrong type", "{\"result\":{\"patch\":{\"patchId\":\"4\"}}}", "application/json",
                  "{\"result\":{\"patch\":{\"patchId\":\"4\"}}}", 0, Invalid},
         }) {
        SCOPED_TRACE(c.name);
        server.Serve(StatusPath(), c.answer, c.contentType);
        clock.Advance(1.25);

        Report report = Fetch();
        EXPECT_EQ(report.body, c.remembered);
        EXPECT_EQ(report.error, std::nullopt);
        EXPECT_EQ(PatchRuntime::LastStatusBody(), c.remembered);
        EXPECT_EQ(PatchRuntime::LastStatusAt(), static_cast<float>(clock.Now()));

        Text error = "stale";
        auto parsed = PatchRuntimeAccess::ParseOffer(report.body, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(parsed ? parsed->patchId : 0, c.offeredId);
        if (c.offeredId > 0) {
            // The offer is handed on unjudged, its manifest text exactly as sent.
            EXPECT_EQ(parsed->manifest, fixture.ManifestJson());
            EXPECT_EQ(parsed->signature, fixture.Signature());
            ASSERT_TRUE(parsed->urls.has_value());
            ASSERT_EQ(parsed->urls->size(), 1u);
            EXPECT_EQ((*parsed->urls)[0]->url, fixture.UrlFor("code/Game.dll"));
        }
    }
    Text error;
    EXPECT_EQ(PatchRuntimeAccess::ParseOffer(std::nullopt, error), nullptr);
    EXPECT_EQ(error, Invalid);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(StatusClientTest, DisposingTheRoutineWhileItWaitsReleasesTheRequestAndCallsNothing) {
    server.Hold(StatusPath(), "{\"result\":{}}", "application/json");
    auto report = std::make_shared<Report>();
    Platform::RoutineHandle routine = Start(report);
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount(StatusPath()) == 1; }));
    ASSERT_TRUE(routine.IsRunning());

    routine.Stop();
    // The answer the service sends now finds nobody waiting for it.
    server.Release(StatusPath());
    for (int frame = 0; frame < 50; ++frame) {
        engine.StepFrame(Testing::FrameDelta);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(report->calls, 0);
    EXPECT_EQ(PatchRuntime::LastStatusBody(), std::nullopt);
    EXPECT_EQ(PatchRuntime::LastStatusAt(), -1.0f);
    EXPECT_EQ(server.RequestCount(StatusPath()), 1);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
