// A full disk, made real: the data folder is a small tmpfs in a mount namespace of the test's own
// (story_harness.h, SmallDisk), which every start of the runner inherits. The boot reports what the
// player can act on, keeps what is on the disk whole, and the next start with space again boots.
#include <gtest/gtest.h>

#include "tests/e2e/story_harness.h"

using namespace Quillfen::Boot::Testing;
using namespace Quillfen::Boot::Testing::Stories;

namespace {

// The boot attempt cannot be counted when the state cannot be saved: the boot-failure screen, with
// the state on the disk as the last boot left it; with space again the game boots.
TEST(FullDisk, AtTheBootAttemptShowsTheBootFailureAndTheNextStartWithSpaceBoots) {
    Story story;
    SmallDisk disk(story.Data(), 256);
    ASSERT_TRUE(disk.Mounted());
    story.StartService();  // nothing published: no update

    const StartResult first = story.Boot();
    ASSERT_EQ(first.exit, Booted) << Describe(first);
    const std::string saved = ReadWhole(story.Data() + "/patches/state.json");

    disk.Fill();
    const StartResult full = story.Boot({"--tap-after", "0"});
    EXPECT_EQ(full.exit, BootFailed) << Describe(full);
    EXPECT_TRUE(full.HasLine("retry", "Não foi possível abrir o jogo")) << full.output;
    EXPECT_TRUE(full.HasLine("error", "[Patch] Boot failed: ")) << full.output;
    EXPECT_FALSE(full.Printed("[Game]")) << "no game runs on a boot that was not counted";
    EXPECT_EQ(ReadWhole(story.Data() + "/patches/state.json"), saved);

    disk.Free();
    const StartResult freed = story.Boot();
    ASSERT_EQ(freed.exit, Booted) << Describe(freed);
    EXPECT_TRUE(freed.HasLine("log", "[Game] Sample game version 1 (base)")) << freed.output;
    const auto state = ReadState(story.Data());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["bootAttempts"], 0);
}

// A disk with room for the state and the small files of the patch but not for its module: the check
// fails on the retry panel with the download's failure; the files placed before stay, and the part
// file that could not be finished goes. The player
// closes the app, frees space, and the next start fetches only the module and boots the patch.
TEST(FullDisk, DuringADownloadShowsTheDownloadFailureAndTheNextStartWithSpaceResumesAndBoots) {
    if (!QUILLFEN_SAMPLE_PATCHES) GTEST_SKIP() << "this build trusts another signing key: no sample patches";
    Story story;
    story.PublishSample("update", 1);
    // Room for the patch's small files and some to spare, not for its module: the module's size
    // depends on the compiler and its options, so the disk is sized from what was published.
    std::uint64_t small = 0, module = 0;
    for (const PublishedFile& file : PublishedFiles(story.Published(), 1))
        (file.path == ModulePath ? module : small) += file.size;
    const std::uint64_t room = small + 192 * 1024;
    ASSERT_LT(room, module) << "the module must not fit beside the small files";
    SmallDisk disk(story.Data(), static_cast<int>(room / 1024));
    ASSERT_TRUE(disk.Mounted());
    story.StartService();

    auto runner = story.Launch();
    ASSERT_TRUE(runner->WaitForOutput("retry    Não foi possível atualizar"));
    ASSERT_TRUE(runner->WaitForOutput("[ Tentar novamente ]"));
    const std::string output = runner->Output();
    runner.reset();  // the player closes the app
    // A transfer cut short by the disk reads as any failed transfer does.
    EXPECT_NE(output.find("O download não terminou. Confira a conexão e tente novamente."), std::string::npos)
        << output;
    EXPECT_NE(output.find("[Patch] Download failed: " + ModulePath + " 200"), std::string::npos) << output;
    EXPECT_EQ(story.FetchedByLastStart(1),
              (std::vector<std::string>{"aa/catalog.json", "aa/loading_art.bundle", ModulePath}));
    const std::set<std::string> placed = IntactInPlace(story.Data(), 1, PublishedFiles(story.Published(), 1));
    EXPECT_EQ(placed, (std::set<std::string>{"aa/catalog.json", "aa/loading_art.bundle"}));
    EXPECT_FALSE(fs::exists(story.Data() + "/patches/1/" + ModulePath + ".part"))
        << "a part file that cannot be finished is not left to fill the disk";
    const auto state = ReadState(story.Data());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["pendingPatchId"], 0);

    disk.Grow(8 * 1024);
    const StartResult next = story.Boot();
    ASSERT_EQ(next.exit, Booted) << Describe(next);
    EXPECT_TRUE(next.HasLine("log", "[Game] Sample game version 2 (patch 1)")) << next.output;
    EXPECT_EQ(story.FetchedByLastStart(1), std::vector<std::string>{ModulePath});
}

}  // namespace
