// The runner booting the sample game the build made, as a child process on a fresh data folder,
// against the local patch service (its executable, over one of the sample's folders of published
// patches) reached through the flags the service's output gives: its CA file and connect-to entries.
// The service's request log shows what each start fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/engine/engine.h"
#include "platform/engine/texture.h"
#include "tests/runner/runner_process.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot::Testing;
namespace fs = std::filesystem;

namespace {

const std::string SampleContent = QUILLFEN_SAMPLE_CONTENT;
const std::string SamplePublished = QUILLFEN_SAMPLE_PUBLISHED;
const std::string StatusRequest = "POST " QUILLFEN_STATUS_URL " 200";
const std::string FileBase = "GET https://" QUILLFEN_ALLOWED_HOST_1 "/patches/";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    return lines;
}

bool Shows(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

int Count(const std::string& output, const std::string& text) {
    int count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
}

class SampleBootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QUILLFEN_SAMPLE_PATCHES) {
            GTEST_SKIP() << "this build makes no sample patches";
        }
    }
    ~SampleBootTest() override {
        if (service) {
            EXPECT_EQ(service->Stop(), 0) << service->Errors();
        }
    }

    // The service over one folder of published patches (one of the sample's stories by default),
    // with `faults`; the runner's flags for it.
    void StartService(const std::string& story, const std::vector<std::string>& faults = {}) {
        StartServiceOver(SamplePublished + "/" + story, faults);
    }
    void StartServiceOver(const std::string& published, const std::vector<std::string>& faults = {}) {
        std::vector<std::string> arguments = {
            "--published", published,     "--cert-dir", temp / "certs",
            "--port-file", temp / "port", "--log",      temp / "requests.log"};
        for (const std::string& fault : faults) arguments.insert(arguments.end(), {"--fault", fault});
        service = std::make_unique<RunnerProcess>(QUILLFEN_PATCH_SERVICE, arguments, temp / "service.out",
                                                  temp / "service.err");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(temp / "port")) {
            ASSERT_FALSE(service->Exited()) << service->Errors();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not report its port";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        serviceFlags = {"--ca-file", temp / "certs/ca.pem"};
        for (const std::string& line : Lines(service->Output()))
            if (line.starts_with("connect-to "))
                serviceFlags.insert(serviceFlags.end(), {"--connect-to", line.substr(11)});
        ASSERT_EQ(serviceFlags.size(), 8u) << service->Output();
    }

    // A copy of the sample's content in the test's folder, for a test to spoil.
    std::string CopyOfContent() {
        const std::string content = temp / "content";
        fs::copy(SampleContent, content, fs::copy_options::recursive);
        return content;
    }

    // The runner on `content` over the test's data folder, with the service's flags and `flags`; it
    // runs to its end, and its output is kept for the test.
    int Boot(const std::vector<std::string>& flags, const std::string& content = SampleContent) {
        std::vector<std::string> arguments = {"--content", content, "--data", temp / "data"};
        arguments.insert(arguments.end(), serviceFlags.begin(), serviceFlags.end());
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const std::string name = "start-" + std::to_string(++starts);
        RunnerProcess runner(QUILLFEN_BOOT_RUN, arguments, temp / (name + ".out"), temp / (name + ".err"));
        const int code = runner.Wait();
        output = runner.Output();
        errors = runner.Errors();
        return code;
    }

    std::vector<std::string> Requests() const { return Lines(ReadFile(temp / "requests.log")); }

    TempFolder temp;
    std::unique_ptr<RunnerProcess> service;
    std::vector<std::string> serviceFlags;
    int starts = 0;
    std::string output;
    std::string errors;
};

}  // namespace

// The main job: the update found, downloaded with its progress shown and booted (the game logs its
// new version and confirms), then a second start up to date that boots the patch from the store.
TEST_F(SampleBootTest, BootsTheUpdateThenStartsAgainUpToDate) {
    StartService("update");
    ASSERT_EQ(Boot({"--pictures", temp / "pictures"}), 0) << output << errors;
    EXPECT_TRUE(Shows(output, "status   Verificando atualização...")) << output;
    EXPECT_TRUE(Shows(output, "status   Baixando atualização... ")) << output;
    EXPECT_TRUE(Shows(output, " MB  [##############################]  100%\n")) << output;
    EXPECT_TRUE(Shows(output, "status   Preparando o jogo...  [##############################]  100%\n"))
        << output;
    EXPECT_TRUE(Shows(output, "intro    Playing\n")) << output;
    EXPECT_TRUE(Shows(output, "intro    Finished\n")) << output;
    EXPECT_TRUE(Shows(output, "log      [Game] Sample game version 2 (patch 1)\n")) << output;
    EXPECT_TRUE(Shows(output, "log      [Patch] Boot confirmed with patch 1\n")) << output;
    EXPECT_TRUE(Shows(output, "quillfen-boot-run: exit 0 after ")) << output;
    EXPECT_TRUE(
        output.ends_with(": the entry scene has loaded and the game has confirmed its boot; last status: "
                         "\"Preparando o jogo...\"\n"))
        << output;
    EXPECT_EQ(errors, "");

    std::vector<std::string> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], StatusRequest);
    std::vector<std::string> files(requests.begin() + 1, requests.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{FileBase + "1/aa/catalog.json 200",
                                               FileBase + "1/aa/loading_art.bundle 200",
                                               FileBase + "1/code/Sample.Game.so 200"}));

    // The pictures show the whole boot: the intro's phases and moments and a dozen frames of it at
    // its interval, the bar full once the intro has gone (its fill colour where the bar is), and
    // the game.
    std::vector<std::string> captions, names;
    for (const std::string& line : Lines(ReadFile(temp / "pictures/pictures.txt"))) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        names.push_back(line.substr(0, tab));
        captions.push_back(line.substr(line.find("  ", tab) + 2));
    }
    auto captioned = [&](const std::string& text) {
        return std::find_if(captions.begin(), captions.end(),
                            [&](const std::string& caption) { return Shows(caption, text); }) -
               captions.begin();
    };
    const std::string seen = ReadFile(temp / "pictures/pictures.txt");
    const std::vector<std::string> inOrder = {"status \"Verificando atualização...\"",
                                              "intro Playing",
                                              ": the blade",
                                              ": the halves meet",
                                              "intro Exiting",
                                              ": the split",
                                              "intro Finished",
                                              "the end, exit 0"};
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        ASSERT_LT(captioned(inOrder[i]), std::ssize(captions)) << inOrder[i] << "\n" << seen;
        if (i > 0) {
            EXPECT_LT(captioned(inOrder[i - 1]), captioned(inOrder[i])) << inOrder[i] << "\n" << seen;
        }
    }
    EXPECT_LT(captioned("bar 100%"), std::ssize(captions)) << seen;
    EXPECT_GE(std::count_if(captions.begin(), captions.end(),
                            [](const std::string& caption) { return Shows(caption, "intro at "); }),
              12)
        << seen;
    Quillfen::Boot::Platform::Engine engine;
    const std::string finished = names[static_cast<std::size_t>(captioned("intro Finished"))];
    const auto& picture = Quillfen::Boot::Platform::Texture::DecodePng(
        engine, ReadFile(temp / ("pictures/" + finished)), finished);
    const Quillfen::Boot::Platform::Pixel bar = picture.At(540, 326);
    EXPECT_GT(bar.r, 200) << finished;
    EXPECT_GT(bar.g, 140) << finished;
    EXPECT_LT(bar.b, 100) << finished;

    ASSERT_EQ(Boot({}), 0) << output << errors;
    EXPECT_FALSE(Shows(output, "Baixando")) << output;
    EXPECT_TRUE(Shows(output, "log      [Game] Sample game version 2 (patch 1)\n")) << output;
    requests = Requests();
    ASSERT_EQ(requests.size(), files.size() + 2) << "the second start asked for the status only";
    EXPECT_EQ(requests.back(), StatusRequest);
}

// A base manifest that does not read: the install-incomplete screen, and nothing kept.
TEST_F(SampleBootTest, EndsOnTheInstallIncompleteScreen) {
    const std::string content = CopyOfContent();
    WriteFile(content + "/boot/base.json", "{\"schemaVersion\": ");
    ASSERT_EQ(Boot({}, content), 3) << output << errors;
    EXPECT_EQ(Count(output, "error    [Patch] "), 1) << output;
    EXPECT_TRUE(
        output.ends_with(": the install-incomplete screen; last status: \"Instalação incompleta. Reinstale "
                         "o jogo.\"\n"))
        << output;
    EXPECT_FALSE(fs::exists(temp / "data/patches/state.json"));
}

// A built-in catalog that lacks the entry scene, and no update offered: the base boots up to the
// hand-over, and the entry scene does not load.
TEST_F(SampleBootTest, EndsWhenTheEntrySceneFailsToLoad) {
    const std::string content = CopyOfContent();
    std::string catalog = ReadFile(content + "/aa/catalog.json");
    const std::string entry = "\"key\": \"LoadingScene\"";
    ASSERT_NE(catalog.find(entry), std::string::npos) << catalog;
    catalog.replace(catalog.find(entry), entry.size(), "\"key\": \"SomeOtherScene\"");
    WriteFile(content + "/aa/catalog.json", catalog);
    fs::create_directories(temp / "nothing-published");
    StartServiceOver(temp / "nothing-published");

    ASSERT_EQ(Boot({}, content), 5) << output << errors;
    EXPECT_EQ(Count(output, "error    [Patch] Entry scene failed to load: "), 1) << output;
    EXPECT_FALSE(Shows(output, "[Game]")) << output;
    EXPECT_TRUE(output.ends_with(": the entry scene failed to load; last status: \"Preparando o jogo...\"\n"))
        << output;
}

// A patch whose module cannot load: the boot-failure screen; the tap restarts the app through the
// runner's Java restarter (a new process on the same folders), the patch fails again, and with the
// run's one restart spent the restart is refused and the screen stays.
TEST_F(SampleBootTest, EndsOnTheBootFailureScreenOnceTheRestartIsRefused) {
    StartService("broken-module");
    ASSERT_EQ(Boot({"--tap-after", "0", "--restarts", "1"}), 4) << output << errors;
    EXPECT_EQ(Count(output, "error    [Patch] Boot failed: "), 2) << output;
    EXPECT_EQ(Count(output, "retry    Não foi possível abrir o jogo\n"), 2) << output;
    EXPECT_TRUE(Shows(output, "\nquillfen-boot-run: start 2 of the app, after its restart\n")) << output;
    EXPECT_TRUE(Shows(output, "restart  refused: this run has had its limit of restarts (1)\n")) << output;
    EXPECT_TRUE(
        output.ends_with(": the boot-failure screen, with no restart; last status: \"Feche e abra o jogo "
                         "novamente.\"\n"))
        << output;
}

// Boots that never end: a status request the service holds, and a game that never confirms.
TEST_F(SampleBootTest, EndsAtTheTimeLimitWhenTheCheckNeverReports) {
    StartService("update", {"status=stall"});
    ASSERT_EQ(Boot({"--time-limit", "3"}), 6) << output << errors;
    EXPECT_TRUE(Shows(output, "runner   the time limit of 3.00 s has passed: the boot had not ended\n"))
        << output;
    EXPECT_TRUE(output.ends_with("last status: \"Verificando atualização...\"\n")) << output;
    EXPECT_EQ(Requests(), (std::vector<std::string>{"POST " QUILLFEN_STATUS_URL " 200 fault:stall"}));
}

TEST_F(SampleBootTest, EndsAtTheTimeLimitWhenTheGameNeverConfirms) {
    StartService("unconfirmed");
    ASSERT_EQ(Boot({"--time-limit", "20"}), 6) << output << errors;
    EXPECT_TRUE(Shows(output, "log      [Game] Sample game version 3 (patch 3)\n")) << output;
    EXPECT_FALSE(Shows(output, "Boot confirmed")) << output;
    EXPECT_TRUE(Shows(output, "the entry scene has loaded, but the game never confirmed its boot\n"))
        << output;
}
