// The headless runner as a person runs it: a child process on a content folder and a fresh data
// folder, its terminal output read as it comes, Enter pressed on its standard input.
//
// The first group runs a runner built with one scene component of the tests' own (scripted_boot.cpp)
// that drives the status view through a short boot, to try the runner's display, taps, pictures,
// restart and time limit without a patch service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/texture.h"
#include "tests/runner/runner_process.h"
#include "tests/support/boot_view_scene.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& output, const std::string& kind, const std::string& text) {
    for (const std::string& line : Lines(output)) {
        const std::size_t at = line.find(" s  ");
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + 4);
        if (rest.starts_with(kind) && rest.find(text) != std::string::npos) return true;
    }
    return false;
}

// The status view's test scene (400 × 800; the retry button's centre at (200, 250), the red panel
// over (50, 200) 300 × 300) with a scripted boot on it; `fields` are the script's fields as JSON.
std::string ScriptedScene(const std::string& fields) {
    std::string scene = BootViewSceneText();
    scene.resize(scene.size() - 2);  // the closing "]}" of the objects and the file
    return scene +
           R"(, {"id": "script", "components": [{"type": "ScriptedBoot", "fields": {"view": {"$ref": "component", "object": "view"}, )" +
           fields + "}}]}]}";
}

class ScriptedRunnerTest : public ::testing::Test {
protected:
    // The runner on a content folder holding the scripted scene, with `flags` after the folders.
    std::unique_ptr<RunnerProcess> Start(const std::string& fields, const std::vector<std::string>& flags) {
        WriteFile(temp / "content/scenes/BootScene.json", ScriptedScene(fields));
        std::vector<std::string> arguments = {"--content",   temp / "content", "--data",
                                              temp / "data", "--screen",       "400x800"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        return std::make_unique<RunnerProcess>(QUILLFEN_SCRIPTED_RUNNER, arguments, temp / "out.txt",
                                               temp / "err.txt");
    }

    TempFolder temp;
};

}  // namespace

TEST(RunnerCommandLine, RefusesWhatItCannotRunWithTheUsageAndNothingMade) {
    TempFolder temp;
    fs::create_directories(temp / "content");
    const std::string content = temp / "content";
    const std::string data = temp / "data";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{}, "--content is missing"},
        {{"--content", content}, "--data is missing"},
        {{"--content", temp / "nowhere", "--data", data},
         "the content folder " + temp / "nowhere" + " does not exist"},
        {{"--content", content, "--data", data, "--frames", "30"}, "unknown argument \"--frames\""},
        {{"--content", content, "--data", data, "--screen", "1080"}, "--screen must be WIDTHxHEIGHT"},
        {{"--content", content, "--data", data, "--screen", "0x1920"}, "--screen must be WIDTHxHEIGHT"},
        {{"--content", content, "--data", data, "--preference", "audio.sound"}, "--preference must be KEY=N"},
        {{"--content", content, "--data", data, "--preference", "audio.sound=on"},
         "--preference must be KEY=N"},
        {{"--content", content, "--data", data, "--connect-to", "status.quillfen.test:443"},
         "--connect-to must be"},
        {{"--content", content, "--data", data, "--connect-to", "a:443:127.0.0.1:99999"},
         "--connect-to must be"},
        {{"--content", content, "--data", data, "--ca-file", temp / "ca.pem"}, "the CA file"},
        {{"--content", content, "--data", data, "--tap-after", "-1"}, "--tap-after must be"},
        {{"--content", content, "--data", data, "--time-limit", "0"}, "--time-limit must be"},
        {{"--content", content, "--data", data, "--time-limit", "1e9x"}, "--time-limit must be"},
        {{"--content", content, "--data", data, "--restarts", "-1"}, "--restarts must be"},
        {{"--content", content, "--data", data, "--intro-every", "-0.3"}, "--intro-every must be"},
        {{"--content", content, "--data", data, "--data", data}, "--data is given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunnerProcess runner(QUILLFEN_BOOT_RUN, c.arguments, temp / "out.txt", temp / "err.txt");
        EXPECT_EQ(runner.Wait(), 2);
        EXPECT_NE(runner.Errors().find("quillfen-boot-run: " + c.message), std::string::npos)
            << runner.Errors();
        EXPECT_NE(runner.Errors().find("usage: quillfen-boot-run"), std::string::npos);
        EXPECT_EQ(runner.Output(), "");
        EXPECT_FALSE(fs::exists(data));
    }

    RunnerProcess help(QUILLFEN_BOOT_RUN, {"--help"}, temp / "out.txt", temp / "err.txt");
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_TRUE(help.Output().starts_with("usage: quillfen-boot-run --content DIR --data DIR"))
        << help.Output();
}

// A boot scene without a BootLoader (a status view alone, as a scene written from the status view's
// fields would be) ends the run at its first frame with exit 1 and the type it lacks, not at the
// time limit, which the run is given room to reach.
TEST(RunnerBootScene, WithoutABootDriverEndsAtOnceNamingBootLoader) {
    TempFolder temp;
    WriteFile(temp / "content/scenes/BootScene.json", BootViewSceneText());
    RunnerProcess runner(QUILLFEN_BOOT_RUN,
                         {"--content", temp / "content", "--data", temp / "data", "--screen", "400x800",
                          "--time-limit", "120"},
                         temp / "out.txt", temp / "err.txt");
    ASSERT_EQ(runner.Wait(), 1) << runner.Output() << runner.Errors();
    const std::string output = runner.Output();
    EXPECT_TRUE(HasLine(output, "runner   the boot scene scenes/BootScene.json has no boot driver: ",
                        "no object in it has a BootLoader component"))
        << output;
    EXPECT_NE(output.find("quillfen-boot-run: exit 1 after "), std::string::npos) << output;
    EXPECT_EQ(output.find("time limit"), std::string::npos) << output;
    EXPECT_EQ(runner.Errors(), "");
}

// The status line, the progress bar with its percentage and MiB counts, the retry panel, and Enter
// taking the tap at the retry button's point; the time limit ends the run with the last status.
TEST_F(ScriptedRunnerTest, ShowsWhatThePlayerSeesAndEnterTapsTheRetryButton) {
    auto runner = Start(R"("downloadFrames": 30, "retryTitle": "Não foi possível atualizar",
                           "retryMessage": "Confira sua conexão.", "finalStatus": "Tudo pronto")",
                        {"--time-limit", "12"});
    ASSERT_TRUE(runner->WaitForOutput("[ Tentar novamente ]  Enter taps it"));
    EXPECT_EQ(runner->Output().find("tap "), std::string::npos) << "no tap before Enter";
    runner->PressEnter();
    EXPECT_EQ(runner->Wait(), 6);

    const std::string output = runner->Output();
    EXPECT_TRUE(output.starts_with("quillfen-boot-run: booting " + temp / "content" +
                                   " over the data folder " + temp / "data" + " (screen 400x800, pt-BR)\n"))
        << output;
    EXPECT_TRUE(
        HasLine(output, "status   Verificando atualização...  [                              ]  0%", ""))
        << output;
    // The output is a file: the download is shown at most twice a second, and always at its end.
    EXPECT_TRUE(HasLine(
        output, "status   Baixando atualização... 3,0 / 3,0 MB  [##############################]  100%", ""))
        << output;
    int downloadLines = 0;
    for (const std::string& line : Lines(output))
        downloadLines += line.find("Baixando atualização") != std::string::npos;
    EXPECT_LE(downloadLines, 5) << output;
    EXPECT_TRUE(HasLine(output, "retry    Não foi possível atualizar", "")) << output;
    EXPECT_NE(output.find("\n                     Confira sua conexão.\n"), std::string::npos) << output;
    EXPECT_TRUE(HasLine(output, "tap      at (200, 250): the retry button took it", "")) << output;
    EXPECT_TRUE(HasLine(output, "retry    the panel has closed", "")) << output;
    EXPECT_TRUE(HasLine(output, "status   Tudo pronto  [##############################]  100%", ""))
        << output;
    EXPECT_NE(output.find("quillfen-boot-run: exit 6 after "), std::string::npos) << output;
    EXPECT_TRUE(
        output.ends_with(": the time limit passed before the boot ended; last status: \"Tudo pronto\"\n"))
        << output;
    EXPECT_TRUE(fs::is_directory(temp / "data")) << "a fresh data folder is made";
}

// --tap-after taps by itself; each change a person would want to see is a picture of the screen,
// captioned with what changed, and the contact sheet gathers them at the end.
TEST_F(ScriptedRunnerTest, TapsByItselfAndTakesPicturesOfEachChange) {
    auto runner = Start(R"("downloadFrames": 12, "retryTitle": "Não foi possível atualizar",
                           "retryMessage": "Confira sua conexão.", "finalStatus": "Tudo pronto")",
                        {"--tap-after", "0.3", "--pictures", temp / "pictures", "--time-limit", "5"});
    ASSERT_EQ(runner->Wait(), 6) << runner->Output() << runner->Errors();
    const std::string output = runner->Output();
    EXPECT_NE(output.find("[ Tentar novamente ]  Enter taps it, or the runner after 0.30 s\n"),
              std::string::npos)
        << output;
    EXPECT_TRUE(HasLine(output, "tap      at (200, 250): the retry button took it", "")) << output;
    EXPECT_TRUE(HasLine(output, "pictures contact sheet " + temp / "pictures/contact-sheet.png", ""))
        << output;

    // One picture per status (the download's many lines being one), one per tenth of the bar, the
    // panel's opening (faded in) and closing, and one at the end; changes of one frame share one.
    std::vector<std::string> captions, names;
    for (const std::string& line : Lines(ReadFile(temp / "pictures/pictures.txt"))) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        names.push_back(line.substr(0, tab));
        EXPECT_TRUE(fs::is_regular_file(temp / ("pictures/" + names.back()))) << line;
        captions.push_back(line.substr(line.find("  ", tab) + 2));
    }
    const std::vector<std::string> expected = {"status \"Preparando o jogo...\"",
                                               "status \"Verificando atualização...\"",
                                               "status \"Baixando atualização... 0,1 / 1,2 MB\"",
                                               "bar 10%",
                                               "bar 20%",
                                               "bar 30%",
                                               "bar 40%",
                                               "bar 50%",
                                               "bar 60%",
                                               "bar 70%",
                                               "bar 80%",
                                               "bar 90%",
                                               "bar 100%",
                                               "status \"Não foi possível atualizar\"; retry panel opens",
                                               "status \"Tudo pronto\"; retry panel closes; bar 100%",
                                               "the end, exit 6"};
    ASSERT_EQ(captions, expected);

    Platform::Engine engine;
    auto picture = [&](const std::string& name) -> Platform::Texture& {
        return Platform::Texture::DecodePng(engine, ReadFile(temp / ("pictures/" + name)), name);
    };
    // The retry panel (red) shows in the picture of the retry wait only.
    Platform::Texture& download = picture(names[2]);
    Platform::Texture& retry = picture(names[13]);
    Platform::Texture& closed = picture(names[14]);
    ASSERT_EQ(retry.Width(), 400);
    ASSERT_EQ(retry.Height(), 800);
    EXPECT_EQ(retry.At(60, 450), (Platform::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(download.At(60, 450), (Platform::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(closed.At(60, 450), (Platform::Pixel{0, 0, 0, 255}));
    // Six cells of 200 × 400 a row, with their captions below.
    Platform::Texture& sheet = picture("contact-sheet.png");
    EXPECT_GT(sheet.Width(), 6 * 200);
    EXPECT_GT(sheet.Height(), 3 * 400);
}

// The app restart goes from the boot layer through the Java bridge into the runner's JVM, whose
// restarter calls back into the runner: it starts afresh on the same folders, and the time limit
// covers the run. With no restarts left, the restarter answers false.
TEST_F(ScriptedRunnerTest, RestartsThroughItsJavaRestarterUntilItsLimit) {
    TempFolder refusedFolder;
    WriteFile(refusedFolder / "content/scenes/BootScene.json", ScriptedScene(R"("restartOnce": true)"));
    RunnerProcess refused(QUILLFEN_SCRIPTED_RUNNER,
                          {"--content", refusedFolder / "content", "--data", refusedFolder / "data",
                           "--screen", "400x800", "--restarts", "0", "--time-limit", "4"},
                          refusedFolder / "out.txt", refusedFolder / "err.txt");
    auto runner = Start(R"("restartOnce": true, "finalStatus": "Tudo pronto")", {"--time-limit", "8"});

    ASSERT_EQ(runner->Wait(), 6) << runner->Output() << runner->Errors();
    const std::string output = runner->Output();
    EXPECT_TRUE(HasLine(output, "restart  the app restarts once this frame has ended", "")) << output;
    EXPECT_NE(output.find("\nquillfen-boot-run: start 2 of the app, after its restart\n"), std::string::npos)
        << output;
    EXPECT_TRUE(output.ends_with("last status: \"Tudo pronto\"\n")) << output;
    EXPECT_EQ(runner->Errors(), "");

    ASSERT_EQ(refused.Wait(), 6) << refused.Output() << refused.Errors();
    EXPECT_TRUE(HasLine(refused.Output(), "restart  refused: this run has had its limit of restarts (0)", ""))
        << refused.Output();
    EXPECT_TRUE(refused.Output().ends_with("last status: \"restart refused\"\n")) << refused.Output();
}
