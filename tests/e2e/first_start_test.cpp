// First starts of a fresh install: the update status service down and then up again, and an app whose
// base content is unusable.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/story_harness.h"

using namespace Quillfen::Boot::Testing;
using namespace Quillfen::Boot::Testing::Stories;

namespace {

const std::string FileUrl = "https://" QUILLFEN_ALLOWED_HOST_1 "/patches/1/";

// The player taps the retry panel of a failed check while the status service is down, again once it
// is up, and the patch it then offers downloads and boots in the same start.
TEST(FirstStart, WithTheServiceDownRetriesOnTheTapAndBootsThePatchOnceItIsUp) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    Story story;
    story.PublishSample("update", 1);
    Service& service = story.StartService();
    service.SetFaults({"status=error:503"});

    auto runner = story.Launch();
    ASSERT_TRUE(runner->WaitForOutput("retry    Não foi possível atualizar"));
    EXPECT_EQ(service.Requests(), std::vector<std::string>{"POST " QUILLFEN_STATUS_URL " 503 fault:error"});
    runner->PressEnter();  // still down: the same panel comes back
    ASSERT_TRUE(runner->WaitForOutput("retry    the panel has closed"));
    const auto secondPanel = [&] {
        const std::string output = runner->Output();
        const std::size_t first = output.find("retry    Não foi possível atualizar");
        return output.find("retry    Não foi possível atualizar", first + 1) != std::string::npos;
    };
    for (int i = 0; i < 3000 && !secondPanel() && !runner->Exited(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(secondPanel()) << runner->Output();

    service.SetFaults({});
    runner->PressEnter();
    const StartResult start = story.Finish(*runner);
    ASSERT_EQ(start.exit, Booted) << Describe(start);
    EXPECT_TRUE(start.HasLine("status", "Baixando atualização...")) << start.output;
    EXPECT_TRUE(start.HasLine("log", "[Game] Sample game version 2 (patch 1)")) << start.output;
    EXPECT_TRUE(start.HasLine("log", "[Patch] Boot confirmed with patch 1")) << start.output;

    const std::vector<std::string> expected = {"POST " QUILLFEN_STATUS_URL " 503 fault:error",
                                               "POST " QUILLFEN_STATUS_URL " 503 fault:error",
                                               "POST " QUILLFEN_STATUS_URL " 200",
                                               "GET " + FileUrl + "aa/catalog.json 200",
                                               "GET " + FileUrl + "aa/loading_art.bundle 200",
                                               "GET " + FileUrl + ModulePath + " 200"};
    EXPECT_EQ(service.Requests(), expected);
    const auto state = ReadState(story.Data());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["activePatchId"], 1);
    EXPECT_EQ((*state)["pendingPatchId"], 0);
    EXPECT_EQ((*state)["bootAttempts"], 0);
}

// A base manifest that cannot be used ends on the install-incomplete screen before the store is
// opened: nothing is written to the data folder, and no request is sent.
TEST(FirstStart, WithAnUnusableBaseManifestShowsInstallIncompleteAndWritesNoState) {
    struct Case {
        std::string name;
        std::function<void(const std::string& base)> spoil;
    };
    const Case cases[] = {
        {"missing", [](const std::string& base) { fs::remove(base); }},
        {"malformed", [](const std::string& base) { WriteFile(base, "{\"patchId\":0,"); }},
        {"not the base's patch id",
         [](const std::string& base) {
             auto manifest = nlohmann::ordered_json::parse(ReadWhole(base));
             manifest["patchId"] = 7;
             WriteFile(base, manifest.dump());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Story story;
        const std::string content = story.Temp("content");
        fs::copy(SampleContent, content, fs::copy_options::recursive);
        c.spoil(content + "/boot/base.json");
        story.UseContent(content);
        story.PublishSample("update", 1);
        Service& service = story.StartService();

        const StartResult start = story.Boot();
        EXPECT_EQ(start.exit, InstallIncomplete) << Describe(start);
        EXPECT_TRUE(start.Printed("last status: \"Instalação incompleta. Reinstale o jogo.\""))
            << start.output;
        EXPECT_FALSE(fs::exists(story.Data() + "/patches/state.json"));
        EXPECT_FALSE(fs::exists(story.Data() + "/patches"));
        EXPECT_EQ(service.Requests(), std::vector<std::string>{});
    }
}

}  // namespace
