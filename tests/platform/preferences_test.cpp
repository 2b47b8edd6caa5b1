// The preference store of the headless engine: values by key with defaults, saved durably in the data
// folder through the files seam, read back after the folder changes, and failures that lose nothing.
#include "platform/engine/preferences.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/failure.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_folder.h"

namespace P = Quillfen::Boot::Platform;
using P::Preferences;
using Quillfen::Boot::Testing::FaultyFiles;
using Quillfen::Boot::Testing::ReadFile;
using Quillfen::Boot::Testing::TempFolder;
using Quillfen::Boot::Testing::WriteFile;

namespace {

// Points the store at a new folder before each test. The store is reached through static
// functions, so its values would otherwise pass from one test to the next. The log capture lets a
// test check which warnings were written, or that none were.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { P::AppFolders::SetDataFolder(data.Path()); }
    std::string File() const { return data / Preferences::FileName; }

    TempFolder data;
    P::LogCapture log;
};

TEST_F(PreferencesTest, ValuesByKeyWithDefaultsForAbsentKeysAndOtherTypes) {
    // The default is returned but not stored: the key is still absent after the read.
    EXPECT_EQ(Preferences::GetInt("audio.sound", 1), 1);
    EXPECT_FALSE(Preferences::HasKey("audio.sound"));
    Preferences::SetInt("audio.sound", 0);
    Preferences::SetString("player.name", "Ana Lúcia");
    EXPECT_EQ(Preferences::GetInt("audio.sound", 1), 0);
    EXPECT_EQ(Preferences::GetString("player.name", ""), "Ana Lúcia");
    // A value of the other type counts as absent for the read, so each getter falls back to its
    // default instead of converting.
    EXPECT_EQ(Preferences::GetString("audio.sound", "none"), "none");
    EXPECT_EQ(Preferences::GetInt("player.name", -1), -1);
    // A write replaces a value of either type.
    Preferences::SetString("audio.sound", "loud");
    EXPECT_EQ(Preferences::GetInt("audio.sound", 7), 7);
    Preferences::DeleteKey("audio.sound");
    EXPECT_FALSE(Preferences::HasKey("audio.sound"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PreferencesTest, EveryWriteIsInTheDataFolderAndReadBackWhenTheFolderComesBack) {
    Preferences::SetInt("season.christmas.loading", -5);
    // No save call is needed: the JSON is in the file by the time SetInt returns.
    EXPECT_EQ(ReadFile(File()), R"({"season.christmas.loading":-5})");
    EXPECT_FALSE(P::Files().IsFile(File() + ".tmp"));

    TempFolder other;
    P::AppFolders::SetDataFolder(other.Path());
    // Nothing was written in the other folder, so the default 9 shows that values of the first
    // folder are not carried over.
    EXPECT_EQ(Preferences::GetInt("season.christmas.loading", 9), 9);
    P::AppFolders::SetDataFolder(data.Path());
    EXPECT_EQ(Preferences::GetInt("season.christmas.loading", 9), -5);
}

// Text that is no JSON object gives an empty store, hence the default 1. In the object, entries
// are judged one by one: audio.sound keeps its 0, while 4294967296, which does not fit in 32
// signed bits, and 1.5 both read as the default 3.
TEST_F(PreferencesTest, AFileOfAnotherShapeReadsAsEmptyAndTheNextWriteReplacesIt) {
    const struct {
        const char* text;
        std::int32_t sound;
    } cases[] = {
        {"not json", 1},
        {"[1, 2]", 1},
        {R"({"audio.sound": 0, "big": 4294967296, "frac": 1.5, "list": [1], "name": "x"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(File(), c.text);
        TempFolder elsewhere;  // makes the store read the file again
        P::AppFolders::SetDataFolder(elsewhere.Path());
        // A read while the other folder is set makes the store take up that folder, so the switch
        // back counts as a change.
        Preferences::HasKey("x");
        P::AppFolders::SetDataFolder(data.Path());
        log.Clear();
        EXPECT_EQ(Preferences::GetInt("audio.sound", 1), c.sound);
        EXPECT_EQ(Preferences::GetInt("big", 3), 3);
        EXPECT_EQ(Preferences::GetInt("frac", 3), 3);
    }
    // Relies on the object case being the last of the table, since its file is the one still
    // loaded here.
    EXPECT_EQ(Preferences::GetString("name", ""), "x");
    Preferences::SetInt("fresh", 1);
    EXPECT_EQ(ReadFile(File()), R"({"audio.sound":0,"fresh":1,"name":"x"})");
}

// A fault in one of the first four operations comes before the new file is in place, so the old
// one with 1 remains. By SyncDirectory the replacement has happened, so file and store both hold 0
// although the call raised.
TEST_F(PreferencesTest, AFailedSaveRaisesAndTheStoreKeepsWhatTheFileHolds) {
    const struct {
        const char* operation;
        std::int32_t after;  // what the file, and so the store, holds after the failure
    } cases[] = {{"Create", 1}, {"Write", 1}, {"Flush", 1}, {"Replace", 1}, {"SyncDirectory", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Preferences::SetInt("audio.sound", 1);
        {
            FaultyFiles files;
            files.Fail(c.operation, data.Path(), P::FailureKind::InputOutput);
            EXPECT_THROW(Preferences::SetInt("audio.sound", 0), P::InputOutputFailure);
        }
        EXPECT_EQ(Preferences::GetInt("audio.sound", 5), c.after);
        EXPECT_EQ(ReadFile(File()), "{\"audio.sound\":" + std::to_string(c.after) + "}");
    }
}

TEST_F(PreferencesTest, AnUnreadableFileGivesTheDefaultsWithAWarningAndRefusesWrites) {
    Preferences::SetInt("audio.sound", 0);
    TempFolder elsewhere;
    // Leaves the folder and comes back, so that the value 0 has to be read from the file again,
    // not answered from memory.
    P::AppFolders::SetDataFolder(elsewhere.Path());
    Preferences::HasKey("x");
    P::AppFolders::SetDataFolder(data.Path());
    {
        FaultyFiles files;
        files.Fail("ReadAll", Preferences::FileName, P::FailureKind::AccessDenied);
        EXPECT_EQ(Preferences::GetInt("audio.sound", 1), 1);
        EXPECT_EQ(log.Texts(P::LogLevel::Warning).size(), 1u);
        // Were this write accepted, it would replace a file whose content the store could not
        // read, and audio.sound would be lost.
        EXPECT_THROW(Preferences::SetInt("other", 1), P::AccessDeniedFailure);
    }
    // Read again once it can be read; nothing was lost.
    EXPECT_EQ(Preferences::GetInt("audio.sound", 1), 0);
    EXPECT_EQ(ReadFile(File()), R"({"audio.sound":0})");
}

TEST_F(PreferencesTest, TextThatIsNotUtf8IsRefusedBeforeAnythingChanges) {
    Preferences::SetString("player.name", "Ana");
    const std::string before = ReadFile(File());
    using Write = std::function<void(const std::string&)>;
    const struct {
        const char* what;
        Write write;
    } writes[] = {
        {"integer under the key", [](const std::string& bad) { Preferences::SetInt(bad, 1); }},
        {"text under the key", [](const std::string& bad) { Preferences::SetString(bad, "x"); }},
        {"text as the value", [](const std::string& bad) { Preferences::SetString("player.name", bad); }},
        {"delete of the key", [](const std::string& bad) { Preferences::DeleteKey(bad); }},
    };
    const std::string malformed[] = {"\x80",         "name\xff", "\xc0\xaf",
                                     "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"};
    for (const auto& write : writes)
        for (const std::string& bad : malformed) {
            SCOPED_TRACE(std::string(write.what) + " " + ::testing::PrintToString(bad));
            EXPECT_THROW(write.write(bad), P::InvalidArgumentFailure);
            // The file and the temporary name are both checked, to show that the refusal comes
            // before any saving begins.
            EXPECT_EQ(ReadFile(File()), before);
            EXPECT_FALSE(P::Files().IsFile(File() + ".tmp"));
            EXPECT_EQ(Preferences::GetString("player.name", ""), "Ana");
        }

    // Well-formed text of any kind is kept whole, and read back the same from the file.
    const std::string key = std::string("k\0\xc3\xa9y", 5);
    // The length is given because the text holds a zero character, at which construction from a
    // plain pointer would stop.
    const std::string text = std::string("\xf0\x9f\x8e\x84 \0 \xe2\x82\xac", 11);
    Preferences::SetString(key, text);
    TempFolder elsewhere;  // makes the store read the file again
    P::AppFolders::SetDataFolder(elsewhere.Path());
    Preferences::HasKey("x");
    P::AppFolders::SetDataFolder(data.Path());
    EXPECT_EQ(Preferences::GetString(key, ""), text);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
