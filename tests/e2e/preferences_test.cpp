// The app's two preferences that the boot scene reads, set through the runner as the app's settings
// screen would set them: the Christmas loading art and the sound. What reaches the player is what the
// story looks at: the runner's picture of the screen and the sounds it reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/texture.h"
#include "tests/e2e/story_harness.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;
using namespace Quillfen::Boot::Testing::Stories;

namespace {

struct Seen {
    std::string output;
    Platform::Picture retryPicture;  // the screen once the retry panel has faded in
};

// A start with no patch service: the check fails and the retry panel opens over the loading art,
// which the intro no longer covers; the start is ended once the panel's picture is written.
Seen StartWithoutService(Story& story, const std::vector<std::string>& preferences) {
    std::vector<std::string> flags = {"--screen", "270x480", "--pictures", story.Temp("pictures")};
    for (const std::string& preference : preferences) flags.insert(flags.end(), {"--preference", preference});
    auto runner = story.Launch(flags);
    Seen seen;
    const std::string index = story.Temp("pictures/pictures.txt");
    std::string picture;
    for (int i = 0; i < 6000 && picture.empty() && !runner->Exited(); ++i) {
        for (const std::string& line : LinesOf(ReadWhole(index)))
            if (line.find("Não foi possível atualizar") != std::string::npos)
                picture = line.substr(0, line.find('\t'));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seen.output = runner->Output();
    EXPECT_FALSE(picture.empty()) << "no picture of the retry panel:\n" << seen.output;
    if (!picture.empty())
        seen.retryPicture = Platform::DecodePngPicture(ReadWhole(story.Temp("pictures/" + picture)), picture);
    return seen;
}

// Pixels of `picture` that are greener than in `usual` by 3 or more, behind the retry panel: the
// Christmas wreath is green, and it shows through the panel, which is nearly opaque, only faintly.
// The panel spans the middle of the screen's width (from 8% to 92%) and more than its height; beside
// it the two loading arts differ in their own ways.
int GreenerPixels(const Platform::Picture& picture, const Platform::Picture& usual) {
    EXPECT_EQ(picture.pixels.size(), usual.pixels.size());
    EXPECT_EQ(picture.width, usual.width);
    int greener = 0;
    for (std::size_t i = 0; i < std::min(picture.pixels.size(), usual.pixels.size()); ++i) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(picture.width));
        if (x < picture.width / 10 || x >= picture.width - picture.width / 10) continue;
        greener += picture.pixels[i].g >= usual.pixels[i].g + 3;
    }
    return greener;
}

TEST(Preferences, TheChristmasArtAndTheSoundSetThroughTheRunnerReachTheBootScene) {
    Story set, unset;
    const Seen christmasSilent = StartWithoutService(set, {"season.christmas.loading=1", "audio.sound=0"});
    const Seen usual = StartWithoutService(unset, {});

    // The launcher alias is off by default: without the preference, the usual loading art.
    EXPECT_GT(GreenerPixels(christmasSilent.retryPicture, usual.retryPicture), 5000);
    EXPECT_EQ(GreenerPixels(usual.retryPicture, christmasSilent.retryPicture), 0);

    // Sound absent counts as on: the intro's opening and exit sounds play; off, nothing plays.
    for (const char* clip : {"sound    Intro Open", "sound    Intro Exit"}) {
        EXPECT_NE(usual.output.find(clip), std::string::npos) << usual.output;
        EXPECT_EQ(christmasSilent.output.find(clip), std::string::npos) << christmasSilent.output;
    }
    EXPECT_EQ(christmasSilent.output.find("sound    "), std::string::npos) << christmasSilent.output;
}

}  // namespace
