// The downloader against the loopback HTTPS server with the real client, on real files in a
// temporary data folder, with offers signed at test time and accepted by the real policy. Long waits
// use the engine's injected real-time clock; storage failures are injected through the file seam.
#include "patch/patch_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "patch/patch_set.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/system/app_folders.h"
#include "platform/system/http.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/frame_pump.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/patch_set_factory.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;
using namespace std::chrono_literals;

namespace {

const std::string Host1 = QUILLFEN_ALLOWED_HOST_1;
const std::string Host2 = QUILLFEN_ALLOWED_HOST_2;

const std::string Invalid = "A atualização recebida é inválida.";
const std::string PrepareFailed = "Não foi possível preparar o armazenamento da atualização.";
const std::string FinishFailed = "Não foi possível concluir a atualização. Libere espaço e tente novamente.";
const std::string Oversized = "O arquivo recebido não corresponde à atualização publicada.";
const std::string Stalled = "O download parou de responder. Confira sua conexão e tente novamente.";
const std::string Unfinished = "O download não terminou. Confira a conexão e tente novamente.";
const std::string Corrupt = "O arquivo baixado está incompleto ou corrompido. Tente novamente.";
const std::string SaveFailed = "Não foi possível salvar a atualização no aparelho.";

// The same length, other content.
std::string Damaged(std::string bytes) {
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    return bytes;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Every file below `folder` (relative, "/"-separated), sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}

PatchFixture Fixture(std::int32_t patchId, std::vector<FixtureFile> files) {
    PatchFixture fixture;
    fixture.patchId = patchId;
    fixture.files = std::move(files);
    return fixture;
}

// What the update check hands to the downloader: the offer and the manifest the policy accepted.
struct Accepted {
    std::shared_ptr<const PatchOffer> offer;
    std::shared_ptr<const PatchManifest> manifest;
};

Accepted Accept(const std::string& offerJson, std::int64_t baseVersionCode = 1000) {
    Accepted accepted;
    accepted.offer = ReadRecord<PatchOffer>(offerJson);
    std::optional<std::string> error;
    EXPECT_TRUE(PatchPolicy::TryAccept(accepted.offer, baseVersionCode, accepted.manifest, error))
        << error.value_or("");
    return accepted;
}

Accepted Accept(const PatchFixture& fixture) {
    return Accept(fixture.OfferJson(), fixture.baseVersionCode);
}

class PatchDownloaderTest : public ::testing::Test {
protected:
    PatchDownloaderTest() { AppFolders::SetDataFolder(temp / "data"); }

    std::string WriteAuthority() {
        authority.WriteCertificate(temp / "ca.pem");
        return temp / "ca.pem";
    }

    static std::string Dir(const PatchFixture& fixture) { return PatchStore::DirectoryFor(fixture.patchId); }
    static std::string Target(const PatchFixture& fixture, const std::string& path) {
        return Dir(fixture) + "/" + path;
    }
    static std::string UrlPath(const PatchFixture& fixture, const std::string& path) {
        return "/patches/" + std::to_string(fixture.patchId) + "/" + path;
    }

    void ServeAll(const PatchFixture& fixture) {
        for (const auto& file : fixture.files) server.Serve(UrlPath(fixture, file.path), file.bytes);
    }

    // A new downloader whose download's first step runs now.
    void Start(const Accepted& accepted, std::shared_ptr<const PatchSet> reuse = nullptr) {
        downloader = std::make_shared<PatchDownloader>();
        routine.emplace(downloader->Download(accepted.offer, accepted.manifest, std::move(reuse)));
        handle = engine.StartRoutine(*routine);
    }

    // Frames with a little wall-clock time between them, for the transfer and worker threads.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out";
                return false;
            }
            engine.StepFrame(FrameDelta);
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.StepFrame(FrameDelta);
            std::this_thread::sleep_for(1ms);
        }
    }
    bool Finish() {
        return RunUntil([&] { return !handle.IsRunning(); });
    }
    void Download(const Accepted& accepted, std::shared_ptr<const PatchSet> reuse = nullptr) {
        Start(accepted, std::move(reuse));
        Finish();
    }

    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.Requests()) paths.push_back(request.path);
        return paths;
    }
    std::vector<std::string> Warnings() const { return log.Texts(LogLevel::Warning); }

    TempFolder temp;
    TestAuthority authority;
    LoopbackServer server{authority, {Host1, Host2}};
    std::string caFile = WriteAuthority();
    HttpClient client{HttpClientSettings{caFile, server.ConnectTo()}};
    ScopedHttpClient useClient{client};
    Engine engine;
    ManualRealTime clock{engine, 100};
    LogCapture log;
    std::shared_ptr<PatchDownloader> downloader = std::make_shared<PatchDownloader>();
    std::optional<Routine> routine;
    RoutineHandle handle;
};

TEST_F(PatchDownloaderTest, FetchesEveryFileIntoNestedFoldersAndWritesTheManifestsLast) {
    const PatchFixture fixture = Fixture(1, {{"code/Game.dll", Pattern(3000, 1)},
                                             {"aa/scenes/forest/level.bundle", Pattern(200000, 2)},
                                             {"aa/manifest.json", Pattern(10, 3)},
                                             {"data/a.bin", Pattern(5000, 4)}});
    ServeAll(fixture);
    const std::string first = UrlPath(fixture, "code/Game.dll");
    server.Hold(first, fixture.files[0].bytes);
    // An earlier complete download, and a ".part" left by a fetch that was cut off: the stale bytes
    // are the start of the file, so a transfer that continued from them would come out too long.
    const std::string dir = Dir(fixture);
    WriteFile(dir + "/manifest.json", "old manifest");
    WriteFile(dir + "/manifest.sig", "old signature");
    WriteFile(dir + "/data/a.bin.part", fixture.files[3].bytes.substr(0, 1000));
    const std::int64_t total = 3000 + 200000 + 10 + 5000;

    EXPECT_EQ(downloader->TotalBytes(), 0);
    EXPECT_EQ(downloader->Progress(), 1.0f);
    Start(Accept(fixture));
    EXPECT_TRUE(handle.IsRunning());
    EXPECT_EQ(downloader->TotalBytes(), total);
    EXPECT_EQ(downloader->Progress(), 0.0f);
    EXPECT_EQ(downloader->Error(), std::nullopt);
    EXPECT_FALSE(Exists(dir + "/manifest.json"));
    EXPECT_FALSE(Exists(dir + "/manifest.sig"));

    ASSERT_TRUE(RunUntil([&] { return server.RequestCount(first) == 1; }));
    RunFrames(3);
    EXPECT_FALSE(Exists(dir + "/manifest.json"));
    server.Release(first);
    ASSERT_TRUE(Finish());

    EXPECT_EQ(downloader->Error(), std::nullopt);
    for (const auto& file : fixture.files)
        EXPECT_EQ(ReadFile(Target(fixture, file.path)), file.bytes) << file.path;
    EXPECT_EQ(ReadFile(dir + "/manifest.json"), fixture.ManifestJson());
    EXPECT_EQ(ReadFile(dir + "/manifest.sig"), fixture.Signature());
    EXPECT_EQ(FilesBelow(dir),
              (std::vector<std::string>{"aa/manifest.json", "aa/scenes/forest/level.bundle", "code/Game.dll",
                                        "data/a.bin", "manifest.json", "manifest.sig"}));
    EXPECT_EQ(downloader->CompletedBytes(), total);
    EXPECT_EQ(downloader->CurrentBytes(), 0);
    EXPECT_EQ(downloader->Progress(), 1.0f);
    std::vector<std::string> expected;
    for (const auto& file : fixture.files) expected.push_back(UrlPath(fixture, file.path));
    EXPECT_EQ(RequestedPaths(), expected);
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.Header("Range"), std::nullopt);
    }
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PatchDownloaderTest, EachFailedFetchEndsWithItsTextAndLeavesTheOldTargetUntouched) {
    struct Case {
        std::string name;
        std::function<void(LoopbackServer&, const std::string& path, const std::string& body,
                           const std::string& otherUrl)>
            script;
        std::string error;
        std::vector<std::string> warnings;
    };
    const std::string path = "data/b.bin";
    const std::vector<Case> cases = {
        {"404",
         [](auto& s, auto& p, auto&, auto&) { s.Serve(p, "no such file", "text/plain", 404); },
         Unfinished,
         {"[Patch] Download failed: data/b.bin 404"}},
        {"body shorter than announced",
         [](auto& s, auto& p, auto& body, auto&) {
             s.CutShort(p, body.substr(0, body.size() / 2), body.size());
         },
         Unfinished,
         {"[Patch] Download failed: data/b.bin 200"}},
        {"short body closed cleanly",
         [](auto& s, auto& p, auto& body, auto&) { s.Serve(p, body.substr(0, body.size() - 1)); },
         Corrupt,
         {"[Patch] Integrity check failed for data/b.bin"}},
        {"wrong digest",
         [](auto& s, auto& p, auto& body, auto&) { s.Serve(p, Damaged(body)); },
         Corrupt,
         {"[Patch] Integrity check failed for data/b.bin"}},
        {"redirect not followed",
         [](auto& s, auto& p, auto&, auto& other) { s.Redirect(p, other); },
         Unfinished,
         {"[Patch] Download failed: data/b.bin 302"}},
        {"more bytes than listed, connection held open",
         [](auto& s, auto& p, auto& body, auto&) { s.SendThenHold(p, body + "x"); },
         Oversized,
         {}},
        {"more bytes than listed, whole answer",
         [](auto& s, auto& p, auto& body, auto&) { s.Serve(p, body + "x"); },
         Oversized,
         {}},
    };
    std::int32_t patchId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        const PatchFixture fixture =
            Fixture(++patchId, {{"data/a.bin", Pattern(4000, 1)}, {path, Pattern(9000, 2)}});
        const std::string& body = fixture.files[1].bytes;
        server.Serve(UrlPath(fixture, "data/a.bin"), fixture.files[0].bytes);
        const std::string otherUrl = fixture.UrlFor("data/a.bin");
        c.script(server, UrlPath(fixture, path), body, otherUrl);
        // A damaged file of the right size in place: checked, found wanting, and kept until a
        // verified download replaces it.
        const std::string damaged = Damaged(body);
        WriteFile(Target(fixture, path), damaged);

        Download(Accept(fixture));

        EXPECT_EQ(downloader->Error(), c.error);
        EXPECT_EQ(Warnings(), c.warnings);
        EXPECT_EQ(ReadFile(Target(fixture, path)), damaged);
        EXPECT_EQ(ReadFile(Target(fixture, "data/a.bin")), fixture.files[0].bytes);
        EXPECT_EQ(FilesBelow(Dir(fixture)), (std::vector<std::string>{"data/a.bin", "data/b.bin"}));
        EXPECT_EQ(downloader->CompletedBytes(), 4000);
        EXPECT_EQ(server.RequestCount(UrlPath(fixture, "data/a.bin")), 1);
        server.Release(UrlPath(fixture, path));
    }
}

TEST_F(PatchDownloaderTest, UntrustedCertificateIsAnUnfinishedDownload) {
    HttpClient untrusting{HttpClientSettings{"", server.ConnectTo()}};
    ScopedHttpClient use{untrusting};
    const PatchFixture fixture = Fixture(2, {{"data/a.bin", Pattern(100, 1)}});
    ServeAll(fixture);

    Download(Accept(fixture));

    EXPECT_EQ(downloader->Error(), Unfinished);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"[Patch] Download failed: data/a.bin 0"});
    EXPECT_EQ(FilesBelow(Dir(fixture)), std::vector<std::string>{});
    EXPECT_EQ(server.RequestCount(UrlPath(fixture, "data/a.bin")), 0);
}

TEST_F(PatchDownloaderTest, AnEndlessAnswerStopsAtTheListedSizeWhileNoFrameRuns) {
    const PatchFixture fixture = Fixture(3, {{"data/a.bin", Pattern(9000, 1)}});
    const std::string urlPath = UrlPath(fixture, "data/a.bin");
    server.Flood(urlPath, std::uint64_t{1} << 36);
    Start(Accept(fixture));
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount(urlPath) == 1; }));

    // The app is in the background: no frame, no poll. The client itself ends the transfer once a
    // byte beyond the listed size arrives, and the ".part" file holds no more than the listed size.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.DropCount(urlPath) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.DropCount(urlPath), 1) << "the transfer went on past the listed size";
    const std::string partial = Target(fixture, "data/a.bin") + ".part";
    std::error_code error;
    EXPECT_LE(std::filesystem::file_size(partial, error), 9000u);

    ASSERT_TRUE(Finish());
    EXPECT_EQ(downloader->Error(), Oversized);
    EXPECT_EQ(FilesBelow(Dir(fixture)), std::vector<std::string>{});
}

TEST_F(PatchDownloaderTest, StallAbortsOnlyAfterMoreThan45SecondsWithoutANewByte) {
    const std::string path = "data/a.bin";
    const std::string body = Pattern(8000, 1);
    struct Case {
        std::string name;
        bool someBytes;
    };
    std::int32_t patchId = 20;
    for (const Case& c : {Case{"nothing ever arrives: timed from the send", false},
                          Case{"the count stops changing: timed from the last change", true}}) {
        SCOPED_TRACE(c.name);
        const PatchFixture fixture = Fixture(++patchId, {{path, body}});
        const std::string urlPath = UrlPath(fixture, path);
        if (c.someBytes)
            server.SendThenHold(urlPath, body.substr(0, 3000));
        else
            server.Hold(urlPath, body);
        clock.Set(100);
        Start(Accept(fixture));
        double lastChange = 100;
        if (c.someBytes) {
            clock.Set(130);
            ASSERT_TRUE(RunUntil([&] { return downloader->CurrentBytes() == 3000; }));
            lastChange = 130;
        } else {
            ASSERT_TRUE(RunUntil([&] { return server.RequestCount(urlPath) == 1; }));
        }
        clock.Set(lastChange + 45);
        RunFrames(10);
        EXPECT_TRUE(handle.IsRunning());
        EXPECT_EQ(downloader->Error(), std::nullopt);

        clock.Set(lastChange + 45.01);
        engine.StepFrame(FrameDelta);
        EXPECT_FALSE(handle.IsRunning());
        EXPECT_EQ(downloader->Error(), Stalled);
        EXPECT_TRUE(Warnings().empty());
        EXPECT_EQ(FilesBelow(Dir(fixture)), std::vector<std::string>{});
        server.Release(urlPath);
    }
}

TEST_F(PatchDownloaderTest, SlowTrickleThatKeepsMovingIsNotAborted) {
    const std::string path = "data/a.bin";
    const std::string body = Pattern(80, 1);
    const PatchFixture fixture = Fixture(3, {{path, body}});
    const std::string urlPath = UrlPath(fixture, path);
    server.Trickle(urlPath, body, 10);
    Start(Accept(fixture));
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount(urlPath) == 1; }));
    // 44 s of real time between steps, about six minutes in all: each change restarts the clock.
    for (std::int64_t received = 10; received < 80; received += 10) {
        clock.Advance(44);
        server.Step(urlPath);
        ASSERT_TRUE(RunUntil([&] { return downloader->CurrentBytes() == received; }));
        EXPECT_FLOAT_EQ(downloader->Progress(), static_cast<float>(received) / 80.0f);
    }
    clock.Advance(44);
    server.Step(urlPath);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(downloader->Error(), std::nullopt);
    EXPECT_EQ(ReadFile(Target(fixture, path)), body);
    // The finished file moves from the current count to the completed one; polls saw bytes of it.
    EXPECT_EQ(downloader->CurrentBytes(), 0);
    EXPECT_EQ(downloader->CompletedBytes(), 80);
}

TEST_F(PatchDownloaderTest, StoppedInTheMiddleOfAFileReleasesTheRequestAndDeletesThePart) {
    const PatchFixture fixture =
        Fixture(4, {{"data/a.bin", Pattern(100, 1)}, {"data/b.bin", Pattern(9000, 2)}});
    server.Serve(UrlPath(fixture, "data/a.bin"), fixture.files[0].bytes);
    server.SendThenHold(UrlPath(fixture, "data/b.bin"), fixture.files[1].bytes.substr(0, 4000));
    const std::string partial = Target(fixture, "data/b.bin") + ".part";
    Start(Accept(fixture));
    ASSERT_TRUE(RunUntil([&] { return downloader->CurrentBytes() == 4000; }));
    EXPECT_TRUE(Exists(partial));

    // The update check may drop its downloader while the routine runs on.
    std::weak_ptr<PatchDownloader> weak = downloader;
    downloader.reset();
    EXPECT_TRUE(weak.expired());
    RunFrames(3);
    EXPECT_TRUE(handle.IsRunning());

    handle.Stop();
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_FALSE(Exists(partial));
    EXPECT_EQ(FilesBelow(Dir(fixture)), std::vector<std::string>{"data/a.bin"});
    RunFrames(3);
    EXPECT_TRUE(log.Entries().empty());
    server.Release(UrlPath(fixture, "data/b.bin"));
}

TEST_F(PatchDownloaderTest, FailureAtTheThirdOfFiveFilesResumesFromTheThird) {
    std::vector<FixtureFile> files;
    for (int i = 1; i <= 5; ++i)
        files.push_back({"data/f" + std::to_string(i) + ".bin", Pattern(1000 * i, i)});
    const PatchFixture fixture = Fixture(5, files);
    ServeAll(fixture);
    server.Serve(UrlPath(fixture, "data/f3.bin"), "gone", "text/plain", 404);

    Download(Accept(fixture));
    EXPECT_EQ(downloader->Error(), Unfinished);
    EXPECT_EQ(downloader->CompletedBytes(), 1000 + 2000);
    EXPECT_EQ(FilesBelow(Dir(fixture)), (std::vector<std::string>{"data/f1.bin", "data/f2.bin"}));
    const std::size_t firstRun = server.Requests().size();
    EXPECT_EQ(firstRun, 3u);

    server.Serve(UrlPath(fixture, "data/f3.bin"), fixture.files[2].bytes);
    Download(Accept(fixture));
    EXPECT_EQ(downloader->Error(), std::nullopt);
    std::vector<std::string> secondRun = RequestedPaths();
    secondRun.erase(secondRun.begin(), secondRun.begin() + static_cast<std::ptrdiff_t>(firstRun));
    EXPECT_EQ(secondRun,
              (std::vector<std::string>{UrlPath(fixture, "data/f3.bin"), UrlPath(fixture, "data/f4.bin"),
                                        UrlPath(fixture, "data/f5.bin")}));
    for (const auto& file : fixture.files) EXPECT_EQ(ReadFile(Target(fixture, file.path)), file.bytes);
    EXPECT_EQ(downloader->CompletedBytes(), downloader->TotalBytes());
    EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.json"), fixture.ManifestJson());
}

class PatchDownloaderReuseTest : public PatchDownloaderTest {
protected:
    PatchDownloaderReuseTest() { booted.WriteFolder(bootedDir); }

    std::shared_ptr<const PatchSet> BootedSet() {
        auto manifest = ReadRecord<PatchManifest>(booted.ManifestJson());
        return PatchSetFactory::WithPatch(manifest, manifest, bootedDir);
    }

    // The patch the app booted from: it holds intact copies of two files of the new patch.
    const PatchFixture booted =
        Fixture(6, {{"aa/sub/x.bundle", Pattern(7000, 1)}, {"data/y.bin", Pattern(6000, 2)}});
    const std::string bootedDir = PatchStore::DirectoryFor(6);
    const PatchFixture next = Fixture(7, {{"aa/sub/x.bundle", Pattern(7000, 1)},
                                          {"data/y.bin", Pattern(6000, 2)},
                                          {"data/z.bin", Pattern(5000, 3)}});
};

TEST_F(PatchDownloaderReuseTest, IntactCopiesFromTheBootedPatchAreUsedWithoutARequest) {
    ServeAll(next);
    // In place but damaged: the copy replaces it.
    WriteFile(Target(next, "data/y.bin"), Damaged(next.files[1].bytes));

    Download(Accept(next), BootedSet());

    EXPECT_EQ(downloader->Error(), std::nullopt);
    for (const auto& file : next.files) EXPECT_EQ(ReadFile(Target(next, file.path)), file.bytes);
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{UrlPath(next, "data/z.bin")});
    EXPECT_EQ(downloader->CompletedBytes(), 7000 + 6000 + 5000);
}

TEST_F(PatchDownloaderReuseTest, ADamagedCopyInTheBootedPatchIsFetchedInstead) {
    ServeAll(next);
    // The right size, so only the hash tells it from the published file.
    WriteFile(bootedDir + "/data/y.bin", Damaged(next.files[1].bytes));

    Download(Accept(next), BootedSet());

    EXPECT_EQ(downloader->Error(), std::nullopt);
    for (const auto& file : next.files) EXPECT_EQ(ReadFile(Target(next, file.path)), file.bytes);
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{UrlPath(next, "data/y.bin"), UrlPath(next, "data/z.bin")}));
}

TEST_F(PatchDownloaderReuseTest, AFailedCopyFallsThroughToAFetch) {
    ServeAll(next);
    WriteFile(Target(next, "data/y.bin"), Damaged(next.files[1].bytes));
    FaultyFiles faulty;
    faulty.Fail("Copy", "7/data/y.bin", FailureKind::AccessDenied);

    Download(Accept(next), BootedSet());

    EXPECT_EQ(downloader->Error(), std::nullopt);
    for (const auto& file : next.files) EXPECT_EQ(ReadFile(Target(next, file.path)), file.bytes);
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{UrlPath(next, "data/y.bin"), UrlPath(next, "data/z.bin")}));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PatchDownloaderReuseTest, NoCopyIsTriedWithoutABootedPatchFolder) {
    auto base = ReadRecord<PatchManifest>(booted.ManifestJson());
    for (auto reuse : {std::shared_ptr<const PatchSet>(), PatchSetFactory::BaseOnly(base)}) {
        SCOPED_TRACE(reuse ? "base alone" : "no set");
        std::filesystem::remove_all(Dir(next));
        ServeAll(next);
        const std::size_t before = server.Requests().size();
        FaultyFiles faulty;

        Download(Accept(next), reuse);

        EXPECT_EQ(downloader->Error(), std::nullopt);
        EXPECT_EQ(faulty.Calls("Copy"), 0);
        EXPECT_EQ(server.Requests().size() - before, 3u);
    }
}

TEST_F(PatchDownloaderTest, ManifestWithoutFilesMakesNoRequestAndWritesBothManifestFiles) {
    for (bool withUrls : {true, false}) {
        SCOPED_TRACE(withUrls ? "empty urls" : "no urls key");
        const PatchFixture fixture = Fixture(withUrls ? 30 : 31, {});
        const std::string offer =
            OfferJson(fixture.patchId, fixture.ManifestJson(), fixture.Signature(), withUrls ? "[]" : "");
        Start(Accept(offer));
        EXPECT_EQ(downloader->TotalBytes(), 0);
        EXPECT_EQ(downloader->Progress(), 1.0f);
        ASSERT_TRUE(Finish());
        EXPECT_EQ(downloader->Error(), std::nullopt);
        EXPECT_EQ(downloader->Progress(), 1.0f);
        EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.json"), fixture.ManifestJson());
        EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.sig"), fixture.Signature());
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PatchDownloaderTest, EveryFileAlreadyIntactMakesNoRequestAndRewritesTheManifests) {
    const PatchFixture fixture =
        Fixture(8, {{"code/Game.dll", Pattern(3000, 1)}, {"aa/level.bundle", Pattern(300000, 2)}});
    fixture.WriteFolder(Dir(fixture));
    WriteFile(Dir(fixture) + "/manifest.json", "left by an older download");

    Download(Accept(fixture));

    EXPECT_EQ(downloader->Error(), std::nullopt);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(downloader->CompletedBytes(), 303000);
    EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.json"), fixture.ManifestJson());
    EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.sig"), fixture.Signature());
}

// A download that would overwrite or delete its own files, or that lacks a location, is refused in its
// first step, before the folder is touched.
TEST_F(PatchDownloaderTest, RefusesOffersWhoseFilesMeetItsOwnFilesOrLackALocation) {
    const std::string bytes = Pattern(100, 1);
    struct Case {
        std::string name;
        std::vector<std::string> paths;
        bool allLocations;
    };
    const std::vector<Case> cases = {
        {"lists manifest.json", {"data/a.bin", "manifest.json"}, true},
        {"lists manifest.sig, case ignored", {"Manifest.SIG", "data/a.bin"}, true},
        {"lists a path and its .part file, case ignored", {"data/a.bin", "data/A.bin.Part"}, true},
        {"a file without a location", {"data/a.bin", "data/b.bin"}, false},
    };
    std::int32_t patchId = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FixtureFile> files;
        for (const auto& path : c.paths) files.push_back({path, bytes});
        const PatchFixture fixture = Fixture(++patchId, files);
        ServeAll(fixture);
        Accepted accepted;
        if (c.allLocations) {
            accepted = Accept(fixture);  // the policy lets these through
        } else {
            const std::string urls = "[" + UrlJson(c.paths[0], fixture.UrlFor(c.paths[0])) + "]";
            accepted.offer = ReadRecord<PatchOffer>(
                OfferJson(fixture.patchId, fixture.ManifestJson(), fixture.Signature(), urls));
            accepted.manifest = ReadRecord<PatchManifest>(fixture.ManifestJson());
        }
        WriteFile(Dir(fixture) + "/manifest.json", "old manifest");
        WriteFile(Dir(fixture) + "/manifest.sig", "old signature");

        Start(accepted);

        EXPECT_FALSE(handle.IsRunning());
        EXPECT_EQ(downloader->Error(), Invalid);
        EXPECT_EQ(FilesBelow(Dir(fixture)), (std::vector<std::string>{"manifest.json", "manifest.sig"}));
        EXPECT_EQ(ReadFile(Dir(fixture) + "/manifest.json"), "old manifest");
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PatchDownloaderTest, StorageFailuresEndTheDownloadWithTheirTexts) {
    struct Case {
        std::string operation;
        std::string pathPart;
        FailureKind kind;
        std::string error;
        // What lies in the folder before and after (besides the first file, which is fetched).
        bool oldManifests = false;
        std::optional<std::string> staleInPlace;  // "part" or "target": left at the second file
        std::vector<std::string> left;
    };
    const FailureKind IO = FailureKind::InputOutput;
    const FailureKind Denied = FailureKind::AccessDenied;
    const std::vector<Case> cases = {
        {"CreateDirectories", "patches/", IO, PrepareFailed, false, std::nullopt, {}},
        {"DeleteFile",
         "manifest.json",
         Denied,
         PrepareFailed,
         true,
         std::nullopt,
         {"manifest.json", "manifest.sig"}},
        {"DeleteFile", "manifest.sig", IO, PrepareFailed, true, std::nullopt, {"manifest.sig"}},
        {"CreateDirectories", "aa/sub", IO, PrepareFailed, false, std::nullopt, {"data/a.bin"}},
        {"DeleteFile",
         "b.bundle.part",
         Denied,
         PrepareFailed,
         false,
         "part",
         {"aa/sub/b.bundle.part", "data/a.bin"}},
        {"SyncFile",
         "b.bundle.part",
         IO,
         SaveFailed,
         false,
         std::nullopt,
         {"aa/sub/b.bundle.part", "data/a.bin"}},
        {"DeleteFile",
         "aa/sub/b.bundle",
         IO,
         SaveFailed,
         false,
         "target",
         {"aa/sub/b.bundle", "aa/sub/b.bundle.part", "data/a.bin"}},
        {"Move",
         "aa/sub/b.bundle",
         Denied,
         SaveFailed,
         false,
         std::nullopt,
         {"aa/sub/b.bundle.part", "data/a.bin"}},
        {"Create", "manifest.sig", IO, FinishFailed, false, std::nullopt, {"aa/sub/b.bundle", "data/a.bin"}},
        {"Write",
         "manifest.json",
         Denied,
         FinishFailed,
         false,
         std::nullopt,
         {"aa/sub/b.bundle", "data/a.bin", "manifest.json", "manifest.sig"}},
        {"SyncFile",
         "manifest.json",
         IO,
         FinishFailed,
         false,
         std::nullopt,
         {"aa/sub/b.bundle", "data/a.bin", "manifest.json", "manifest.sig"}},
        {"SyncDirectory",
         "aa/sub",
         IO,
         FinishFailed,
         false,
         std::nullopt,
         {"aa/sub/b.bundle", "data/a.bin", "manifest.json", "manifest.sig"}},
    };
    std::int32_t patchId = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.pathPart);
        log.Clear();
        const PatchFixture fixture =
            Fixture(++patchId, {{"data/a.bin", Pattern(2000, 1)}, {"aa/sub/b.bundle", Pattern(3000, 2)}});
        ServeAll(fixture);
        const std::string dir = Dir(fixture);
        if (c.oldManifests) {
            WriteFile(dir + "/manifest.json", "old");
            WriteFile(dir + "/manifest.sig", "old");
        }
        if (c.staleInPlace == "part") WriteFile(dir + "/aa/sub/b.bundle.part", "stale");
        if (c.staleInPlace == "target") WriteFile(dir + "/aa/sub/b.bundle", "damaged");
        FaultyFiles faulty;
        faulty.Fail(c.operation, c.pathPart, c.kind);

        Download(Accept(fixture));

        EXPECT_EQ(downloader->Error(), c.error);
        EXPECT_EQ(FilesBelow(dir), c.left);
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(PatchDownloaderTest, OtherFailuresEndTheRoutineWithTheFault) {
    const PatchFixture fixture = Fixture(60, {{"data/a.bin", Pattern(2000, 1)}});
    ServeAll(fixture);
    FaultyFiles faulty;
    faulty.Fail("Move", "data/a.bin", FailureKind::InvalidOperation);

    Download(Accept(fixture));

    EXPECT_EQ(downloader->Error(), std::nullopt);
    EXPECT_FALSE(Exists(Dir(fixture) + "/manifest.json"));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].level, LogLevel::Exception);
}

}  // namespace
