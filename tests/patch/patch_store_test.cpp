/*
 * Runs PatchStore on a real temporary data folder and compares three things: the ids in memory,
 * the exact text of state.json and the patch folders left on disk. A typical case plants folders
 * and a hand-written state, opens a store, makes one call and checks all three. FaultyFiles makes
 * a chosen file operation fail, which shows which failures are logged, which reach the caller and
 * that a save comes before a folder is deleted. The closing test forks a child that saves in a
 * loop, kills it at a random moment and checks that the file left behind is one of the states the
 * child writes. The data folder setting is shared by the whole process, so the fixture sets it for
 * each test.
 */
#include "patch/patch_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Platform::FailureKind;
using Platform::LogCapture;
using Platform::LogLevel;
using Testing::FaultyFiles;
using Testing::ReadFile;
using Testing::TempFolder;

namespace {

// The hand-written JSON texts below spell this value out as 77, so a change here has to be made
// there too.
constexpr std::int64_t Version = 77;
using Ids = std::vector<std::int32_t>;

// The exact text the store must write, spelled out here rather than taken from the store's writer.
std::string StateText(std::int32_t active, std::int32_t previous, std::int32_t pending, std::int32_t attempts,
                      const Ids& rejected = {}, std::int64_t version = Version, std::int32_t schema = 1) {
    // Key order and the lack of blanks are part of what is checked, because the tests compare
    // whole files as text. The ids come in the order active, previous, pending, which is also the
    // order ExpectIds takes them in.
    std::ostringstream out;
    out << "{\"schema\":" << schema << ",\"baseVersionCode\":" << version << ",\"activePatchId\":" << active
        << ",\"previousPatchId\":" << previous << ",\"pendingPatchId\":" << pending
        << ",\"bootAttempts\":" << attempts << ",\"rejectedPatchIds\":[";
    // The comma goes before each id but the first: {9, 2} gives [9,2] and an empty list gives [].
    for (std::size_t i = 0; i < rejected.size(); ++i) out << (i ? "," : "") << rejected[i];
    out << "]}";
    return out.str();
}

// What a first start or a reset must leave on disk: no patch in any role, no attempts and an empty
// rejected array.
const std::string FreshState = StateText(0, 0, 0, 0);

class PatchStoreTest : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so the temporary folder exists by the
    // time its path is set.
    PatchStoreTest() { Platform::AppFolders::SetDataFolder(temp.Path()); }

    // With no name this gives "patches/", the root that several loops remove to start a case from
    // nothing.
    std::string RootPath(const std::string& name = "") const { return temp / ("patches/" + name); }
    std::string StateFile() const { return RootPath("state.json"); }
    void WriteState(const std::string& text) const { Testing::WriteFile(StateFile(), text); }
    std::string SavedState() const { return ReadFile(StateFile()); }
    // True for a file as well as for a folder.
    bool Exists(const std::string& name) const { return std::filesystem::exists(RootPath(name)); }
    // A patch folder with a file inside, so that deletion has to be recursive.
    void MakeFolder(const std::string& name) const {
        Testing::WriteFile(RootPath(name) + "/files/a.bin", "x");
    }

    // Opens a store over a state written by hand.
    std::shared_ptr<PatchStore> OpenWith(const std::string& text) {
        // The text must carry schema 1 and version code 77. Otherwise Open resets it to
        // FreshState, and the comparison below reports that before the caller's own checks run on
        // the wrong state.
        WriteState(text);
        auto store = PatchStore::Open(Version);
        EXPECT_EQ(SavedState(), text) << "a matching state is used as it stands";
        return store;
    }

    TempFolder temp;
    // One capture lasts for the whole test, so a loop that compares warnings has to clear it at
    // the start of each case.
    LogCapture log;
};

// Compares the four numbers in memory. The file and the rejected list are checked by the callers,
// since a failed save can leave memory and disk different.
void ExpectIds(const PatchStore& store, std::int32_t active, std::int32_t previous, std::int32_t pending,
               std::int32_t attempts) {
    EXPECT_EQ(store.State().activePatchId, active);
    EXPECT_EQ(store.State().previousPatchId, previous);
    EXPECT_EQ(store.State().pendingPatchId, pending);
    EXPECT_EQ(store.State().bootAttempts, attempts);
}

TEST_F(PatchStoreTest, FirstStartCreatesTheRootAndSavesAFreshStateSilently) {
    // There is no state file yet. That counts as a normal start, not as unreadable state, so no
    // warning may appear.
    auto store = PatchStore::Open(Version);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(SavedState(), FreshState);
    EXPECT_EQ(store->State().schema, 1);
    EXPECT_EQ(store->State().baseVersionCode, Version);
    // A fresh state holds a list that is empty, not an absent one: std::nullopt would fail this
    // comparison.
    EXPECT_EQ(store->State().rejectedPatchIds, Ids{});
    EXPECT_TRUE(log.Entries().empty());
}

// The negative id matters because the reset treats a folder named "-3" as a patch folder as well.
TEST_F(PatchStoreTest, PathsAreCanonicalDecimalFoldersUnderTheDataFolder) {
    EXPECT_EQ(PatchStore::Root(), temp.Path() + "/patches");
    EXPECT_EQ(PatchStore::DirectoryFor(42), temp.Path() + "/patches/42");
    EXPECT_EQ(PatchStore::DirectoryFor(-3), temp.Path() + "/patches/-3");
}

TEST_F(PatchStoreTest, MatchingStateIsUsedWithoutAnyWriteOrDeletion) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text describes the same state: active 4, previous 3, pending 8, one attempt. The
    // rejected ids 9, 2 are out of numeric order, so sorting them on load would show.
    const Case cases[] = {
        {"as the store writes it", StateText(4, 3, 8, 1, {9, 2})},
        {"other key order and blanks",
         "{ \"rejectedPatchIds\": [9, 2], \"bootAttempts\": 1, \"pendingPatchId\": 8,\n"
         "  \"previousPatchId\": 3, \"activePatchId\": 4, \"baseVersionCode\": 77,"
         " \"schema\": 1, \"extra\": {\"x\": [true]} }"},
        // An absent schema keeps the record's initial value, 1, so the state is used.
        {"no schema key",
         "{\"baseVersionCode\":77,\"activePatchId\":4,\"previousPatchId\":3,\"pendingPatchId\":8,"
         "\"bootAttempts\":1,\"rejectedPatchIds\":[9,2]}"},
        // Ill-formed UTF-8 where the store does not look: read as text, it is a replacement character.
        {"an ill-formed byte in an unknown key and value",
         "{\"note\xFF\":\"caf\xE9\",\"schema\":1,\"baseVersionCode\":77,\"activePatchId\":4,"
         "\"previousPatchId\":3,\"pendingPatchId\":8,\"bootAttempts\":1,\"rejectedPatchIds\":[9,2]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No field names folders 11 and "junk", and they must still survive: opening a matching
        // state does not prune.
        for (const char* folder : {"3", "4", "8", "11", "junk"}) MakeFolder(folder);
        WriteState(c.text);
        std::shared_ptr<PatchStore> store;
        {
            // No failure is planted here; the object serves to count the file operations made
            // while the store opens.
            FaultyFiles files;
            store = PatchStore::Open(Version);
            for (const char* write :
                 {"Create", "Replace", "Move", "CreateDirectories", "DeleteRecursive", "DeleteFile"})
                EXPECT_EQ(files.Calls(write), 0) << write;
        }
        EXPECT_EQ(SavedState(), c.text);
        ExpectIds(*store, 4, 3, 8, 1);
        EXPECT_EQ(store->State().schema, 1);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(store->State().rejectedPatchIds, (Ids{9, 2}));
        for (const char* folder : {"3", "4", "8", "11", "junk"}) EXPECT_TRUE(Exists(folder)) << folder;
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(PatchStoreTest, UnusableStateResetsAndPrunesOnlyCanonicalPatchFolders) {
    struct Case {
        const char* name;
        std::string text;
        const char* warning;  // nullptr: no log line
    };
    // The first three cases reset without a word; text that cannot be parsed into the record also
    // logs a warning. The id 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32
    // bits, so it has to be refused rather than narrowed.
    const Case cases[] = {
        {"another schema", StateText(4, 3, 8, 1, {9}, Version, 2), nullptr},
        {"another version code", StateText(4, 3, 8, 1, {9}, Version + 1), nullptr},
        {"empty file", "", nullptr},
        {"malformed", "{\"schema\":1,", "[Patch] State unreadable, starting clean: InvalidArgumentFailure"},
        {"wrong type", "{\"schema\":\"1\"}",
         "[Patch] State unreadable, starting clean: InvalidArgumentFailure"},
        {"id out of range", "{\"activePatchId\":4294967297}",
         "[Patch] State unreadable, starting clean: InvalidArgumentFailure"},
        {"not an object", "[1]", "[Patch] State unreadable, starting clean: InvalidArgumentFailure"},
    };
    // Names that a 32-bit id prints as, up to the largest one, 2147483647.
    const char* deleted[] = {"3", "-3", "8", "2147483647"};
    // Near misses: "007" and "+7" have the value 7 but are not how 7 is printed, and 2147483648 is
    // one above the 32-bit range. Folders like these do not belong to the store and must be left
    // alone.
    const char* kept[] = {"007", "+7", " 7", "7 ", "0x7", "abc", "2147483648", "-"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        for (const char* folder : deleted) MakeFolder(folder);
        for (const char* folder : kept) MakeFolder(folder);
        // The name is a valid id, but this is a file, and pruning removes folders.
        Testing::WriteFile(RootPath("12"), "a file named like a patch");
        // A file left beside the state must not stop the reset from saving.
        Testing::WriteFile(RootPath("state.json.tmp"), "left over");
        WriteState(c.text);

        auto store = PatchStore::Open(Version);

        EXPECT_EQ(SavedState(), FreshState);
        ExpectIds(*store, 0, 0, 0, 0);
        // Folders 3 and 8 go as well, although the old state named them: after the reset no field
        // refers to a patch.
        for (const char* folder : deleted) EXPECT_FALSE(Exists(folder)) << folder;
        for (const char* folder : kept) EXPECT_TRUE(Exists(folder)) << folder;
        EXPECT_EQ(ReadFile(RootPath("12")), "a file named like a patch");
        if (c.warning)
            EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(PatchStoreTest, UnreadableStateFileWarnsWithTheKindAndStartsClean) {
    const std::pair<FailureKind, const char*> cases[] = {
        {FailureKind::InputOutput, "[Patch] State unreadable, starting clean: InputOutputFailure"},
        {FailureKind::AccessDenied, "[Patch] State unreadable, starting clean: AccessDeniedFailure"},
    };
    for (const auto& [kind, warning] : cases) {
        SCOPED_TRACE(warning);
        log.Clear();
        WriteState(StateText(4, 0, 0, 0));
        MakeFolder("4");
        // Planted after the setup and for the read alone, so the reset that follows can still save
        // and delete.
        FaultyFiles files;
        files.Fail("ReadAll", "/patches/state.json", kind);
        auto store = PatchStore::Open(Version);
        EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{warning});
        EXPECT_EQ(SavedState(), FreshState);
        EXPECT_FALSE(Exists("4"));
    }
}

// A failure kind other than the two above is not taken as damaged state. Open throws and leaves
// the file as it was, so the active patch is not lost to a reset.
TEST_F(PatchStoreTest, OtherReadFailuresReachTheCaller) {
    WriteState(StateText(4, 0, 0, 0));
    FaultyFiles files;
    files.Fail("ReadAll", "/patches/state.json", FailureKind::NotSupported);
    EXPECT_THROW(PatchStore::Open(Version), Platform::NotSupportedFailure);
    EXPECT_EQ(SavedState(), StateText(4, 0, 0, 0));
}

TEST_F(PatchStoreTest, LoadingAndNewestKnownIds) {
    struct Case {
        std::int32_t active, pending, loading, newest;
    };
    // A pending id above zero is the one to load, even when it is older than the active one:
    // active 7 with pending 6 loads 6, while the newest known is 7. A pending id of -2 counts as
    // none, so 4 is loaded.
    const Case cases[] = {{0, 0, 0, 0}, {4, 0, 4, 4}, {4, 6, 6, 6}, {7, 6, 6, 7}, {4, -2, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "active " << c.active << ", pending " << c.pending);
        auto store = OpenWith(StateText(c.active, 0, c.pending, 0));
        EXPECT_EQ(store->LoadingPatchId(), c.loading);
        EXPECT_EQ(store->NewestKnownPatchId(), c.newest);
    }
}

TEST_F(PatchStoreTest, RecoverFromFailedBoots) {
    struct Case {
        const char* name;
        std::int32_t active, previous, pending, attempts;
        std::vector<const char*> folders;
        // The message the call must return; no value means that nothing was discarded and nothing
        // saved.
        std::optional<std::string> text;
        // Expected afterwards; rejected is what Discard remembered.
        std::int32_t activeAfter, previousAfter, pendingAfter, attemptsAfter;
        Ids rejected;
        const char* deletedFolder;
    };
    // The limits differ: a pending patch is discarded at two attempts, an active one at three.
    // Falling back needs the previous patch's folder on disk; without folder 3 the store goes to
    // 0, the base.
    const Case cases[] = {
        {"pending, one attempt", 4, 3, 5, 1, {"3", "4", "5"}, std::nullopt, 4, 3, 5, 1, {}, nullptr},
        {"pending, two attempts",
         0,
         0,
         5,
         2,
         {"5"},
         "Patch 5 discarded after failed boots",
         0,
         0,
         0,
         0,
         {5},
         "5"},
        {"pending ignores the active patch",
         4,
         3,
         5,
         3,
         {"3", "4", "5"},
         "Patch 5 discarded after failed boots",
         4,
         3,
         0,
         0,
         {5},
         "5"},
        {"active falls back to previous",
         4,
         3,
         0,
         3,
         {"3", "4"},
         "Active patch 4 abandoned; falling back to 3",
         3,
         0,
         0,
         0,
         {4},
         "4"},
        {"active falls back to base without folder 3",
         4,
         3,
         0,
         3,
         {"4"},
         "Active patch 4 abandoned; falling back to 0",
         0,
         0,
         0,
         0,
         {4},
         "4"},
        {"active, two attempts", 4, 3, 0, 2, {"3", "4"}, std::nullopt, 4, 3, 0, 2, {}, nullptr},
        {"negative pending", 4, 3, -2, 9, {"3", "4"}, std::nullopt, 4, 3, -2, 9, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders from an earlier case would change the result: a leftover folder 3 would let the
        // case without it fall back to 3 instead of 0.
        std::filesystem::remove_all(RootPath());
        for (const char* folder : c.folders) MakeFolder(folder);
        const std::string before = StateText(c.active, c.previous, c.pending, c.attempts);
        auto store = OpenWith(before);

        EXPECT_EQ(store->RecoverFromFailedBoots(), c.text);

        ExpectIds(*store, c.activeAfter, c.previousAfter, c.pendingAfter, c.attemptsAfter);
        EXPECT_EQ(store->State().rejectedPatchIds, c.rejected);
        if (c.text) {
            EXPECT_EQ(SavedState(), StateText(c.activeAfter, c.previousAfter, c.pendingAfter, 0, c.rejected));
            EXPECT_FALSE(Exists(c.deletedFolder));
        } else {
            EXPECT_EQ(SavedState(), before) << "nothing saved";
            for (const char* folder : c.folders) EXPECT_TRUE(Exists(folder)) << folder;
        }
        // Nine attempts are above both limits, yet the negative pending id keeps either patch from
        // being discarded, while loading still skips it and picks active patch 4.
        if (c.pendingAfter < 0) {
            EXPECT_EQ(store->LoadingPatchId(), 4);
        }
    }
}

TEST_F(PatchStoreTest, DiscardClearsEveryFieldThatHoldsTheId) {
    struct Case {
        const char* name;
        std::int32_t active, previous, pending, id;
        std::int32_t activeAfter, previousAfter, pendingAfter;
    };
    // When the active patch is discarded here, active becomes 0; choosing a fallback is left to
    // RecoverFromFailedBoots. An id that no field holds is still remembered as rejected and loses
    // its folder.
    const Case cases[] = {
        {"active and previous: no fallback", 3, 3, 0, 3, 0, 0, 0},
        {"only previous", 4, 3, 0, 3, 4, 0, 0},
        {"pending and previous", 4, 3, 3, 3, 4, 0, 0},
        {"held by no field", 4, 3, 5, 9, 4, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RootPath());
        for (const char* folder : {"3", "4", "5", "9"}) MakeFolder(folder);
        // Starts with two attempts so that the return to zero is visible in each case, even where
        // no id changes.
        auto store = OpenWith(StateText(c.active, c.previous, c.pending, 2));

        store->Discard(c.id);

        ExpectIds(*store, c.activeAfter, c.previousAfter, c.pendingAfter, 0);
        EXPECT_TRUE(store->IsRejected(c.id));
        EXPECT_EQ(SavedState(), StateText(c.activeAfter, c.previousAfter, c.pendingAfter, 0, {c.id}));
        EXPECT_FALSE(Exists(std::to_string(c.id)));
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(PatchStoreTest, RejectedMemoryKeepsTheLast32DistinctIdsInOrder) {
    auto store = PatchStore::Open(Version);
    // One more than the list holds, so id 1 drops out and 2 to 33 remain. None of these ids has a
    // folder, and Discard must manage without one.
    for (std::int32_t id = 1; id <= 33; ++id) store->Discard(id);
    Ids expected;
    for (std::int32_t id = 2; id <= 33; ++id) expected.push_back(id);
    EXPECT_EQ(store->State().rejectedPatchIds, expected);
    EXPECT_FALSE(store->IsRejected(1));
    EXPECT_TRUE(store->IsRejected(2));
    EXPECT_TRUE(store->IsRejected(33));

    // A repeated rejection keeps its place and pushes nothing out.
    store->Discard(10);
    EXPECT_EQ(store->State().rejectedPatchIds, expected);
    EXPECT_EQ(SavedState(), StateText(0, 0, 0, 0, expected));
}

TEST_F(PatchStoreTest, MissingRejectedListCountsAsEmptyAndIsSavedAsAnEmptyArray) {
    const char* cases[] = {
        "{\"schema\":1,\"baseVersionCode\":77,\"activePatchId\":0,\"previousPatchId\":0,\"pendingPatchId\":0,"
        "\"bootAttempts\":0,\"rejectedPatchIds\":null}",
        "{\"schema\":1,\"baseVersionCode\":77,\"activePatchId\":0,\"previousPatchId\":0,\"pendingPatchId\":0,"
        "\"bootAttempts\":0}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto store = OpenWith(text);
        // The absent list stays absent in memory after loading; the empty array appears in the
        // file with the next save.
        EXPECT_EQ(store->State().rejectedPatchIds, std::nullopt);
        for (std::int32_t id : {0, 1, 6, -1}) EXPECT_FALSE(store->IsRejected(id));

        store->BeginBootAttempt();
        EXPECT_EQ(SavedState(), StateText(0, 0, 0, 1));

        // Writes the original text again, so Discard also starts from an absent list and the
        // attempt counted above is gone.
        auto again = OpenWith(text);
        again->Discard(6);
        EXPECT_EQ(again->State().rejectedPatchIds, Ids{6});
        EXPECT_EQ(SavedState(), StateText(0, 0, 0, 0, {6}));
    }
}

TEST_F(PatchStoreTest, BootAttemptsCountAndSaturate) {
    auto store = OpenWith(StateText(4, 0, 0, 0));
    store->BeginBootAttempt();
    store->BeginBootAttempt();
    EXPECT_EQ(SavedState(), StateText(4, 0, 0, 2));

    // A hand-edited count at the top of the range must not overflow.
    store = OpenWith(StateText(4, 0, 0, INT32_MAX));
    store->BeginBootAttempt();
    EXPECT_EQ(store->State().bootAttempts, INT32_MAX);
    EXPECT_EQ(SavedState(), StateText(4, 0, 0, INT32_MAX));
}

TEST_F(PatchStoreTest, StagePending) {
    struct Case {
        const char* name;
        std::int32_t id;
        bool oldFolderKept;
    };
    const Case cases[] = {{"same id keeps its folder", 5, true},
                          {"new id deletes the old pending folder", 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"3", "4", "5", "6"}) MakeFolder(folder);
        auto store = OpenWith(StateText(4, 3, 5, 1));

        store->StagePending(c.id);

        // Staging sets the attempts back to zero, even when the same id is staged again.
        ExpectIds(*store, 4, 3, c.id, 0);
        EXPECT_EQ(SavedState(), StateText(4, 3, c.id, 0));
        // Replacing 5 by 6 deletes folder 5 but does not reject it: the expected text above has an
        // empty rejected list. Other folders stay, since staging does not prune.
        EXPECT_EQ(Exists("5"), c.oldFolderKept);
        for (const char* folder : {"3", "4", "6"}) EXPECT_TRUE(Exists(folder)) << folder;
    }
}

TEST_F(PatchStoreTest, MarkBootSucceededPromotesThePendingPatchAndPrunes) {
    struct Case {
        const char* name;
        std::int32_t active, previous, pending, loaded;
        std::int32_t activeAfter, previousAfter, pendingAfter;
        std::vector<const char*> kept, deleted;
    };
    // Confirming pending 5 over active 4 and previous 3 gives active 5, previous 4 and no pending,
    // so folder 3 is no longer needed. If 5 is already active, previous stays 3 instead of
    // becoming 5 itself. A base boot, loaded 0, leaves all three ids but still clears the attempts
    // and prunes.
    const Case cases[] = {
        {"base boot while a patch is pending", 4, 3, 5, 0, 4, 3, 5, {"3", "4", "5"}, {"2", "6", "-3"}},
        {"pending patch confirmed", 4, 3, 5, 5, 5, 4, 0, {"4", "5"}, {"2", "3", "6", "-3"}},
        {"pending patch that is already active", 5, 3, 5, 5, 5, 3, 0, {"3", "5"}, {"2", "4", "6", "-3"}},
        {"first patch confirmed", 0, 0, 5, 5, 5, 0, 0, {"5"}, {"2", "3", "4", "6", "-3"}},
        {"active patch confirmed", 4, 3, 0, 4, 4, 3, 0, {"3", "4"}, {"2", "5", "6", "-3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RootPath());
        for (const char* folder : {"2", "3", "4", "5", "6", "-3", "005", "x"}) MakeFolder(folder);
        // The rejected id 9 must come through the promotion unchanged.
        auto store = OpenWith(StateText(c.active, c.previous, c.pending, 1, {9}));

        store->MarkBootSucceeded(c.loaded);

        ExpectIds(*store, c.activeAfter, c.previousAfter, c.pendingAfter, 0);
        EXPECT_EQ(SavedState(), StateText(c.activeAfter, c.previousAfter, c.pendingAfter, 0, {9}));
        for (const char* folder : c.kept) EXPECT_TRUE(Exists(folder)) << folder;
        for (const char* folder : c.deleted) EXPECT_FALSE(Exists(folder)) << folder;
        EXPECT_TRUE(Exists("005"));
        EXPECT_TRUE(Exists("x"));
    }
}

TEST_F(PatchStoreTest, FailedSaveReachesTheCallerAndLeavesTheOldFileWhole) {
    struct Case {
        const char* operation;
        FailureKind kind;
    };
    // A full disk shows as a failed write or flush; a failed rename as a failed replace.
    const Case cases[] = {{"Write", FailureKind::InputOutput},
                          {"Flush", FailureKind::InputOutput},
                          {"Close", FailureKind::InputOutput},
                          {"Replace", FailureKind::AccessDenied},
                          {"Create", FailureKind::AccessDenied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // This folder shows the order of the steps. Deleting it before the save would leave a
        // state file that still names patch 5 with nothing on disk behind it.
        MakeFolder("5");
        const std::string before = StateText(0, 0, 5, 1);
        auto store = OpenWith(before);
        FaultyFiles files;
        files.Fail(c.operation, "/patches/state.json", c.kind);

        try {
            // Caught by hand rather than with EXPECT_THROW, because the failure's kind has to be
            // compared too.
            store->Discard(5);
            ADD_FAILURE() << "the save did not fail";
        } catch (const Platform::Failure& failure) {
            EXPECT_EQ(failure.Kind(), c.kind);
        }

        EXPECT_EQ(SavedState(), before);
        // Memory keeps the change; the folder is deleted only after a save that worked.
        ExpectIds(*store, 0, 0, 0, 0);
        EXPECT_TRUE(store->IsRejected(5));
        EXPECT_TRUE(Exists("5"));
    }
}

TEST_F(PatchStoreTest, SaveOverAFolderNamedLikeTheStateFileFails) {
    auto store = PatchStore::Open(Version);
    std::filesystem::remove(StateFile());
    // A folder with something in it cannot be replaced by renaming a file over it, so the save has
    // to fail.
    std::filesystem::create_directories(StateFile() + "/inside");

    EXPECT_THROW(store->StagePending(5), Platform::InputOutputFailure);
    EXPECT_EQ(store->State().pendingPatchId, 5);
    EXPECT_TRUE(std::filesystem::is_directory(StateFile() + "/inside"));

    // At the next start the folder is unreadable state: the reset's save fails the same way.
    log.Clear();
    // Two things go wrong in turn: the read fails, which is logged, and then the save of the fresh
    // state fails, which is thrown.
    EXPECT_THROW(PatchStore::Open(Version), Platform::InputOutputFailure);
    EXPECT_EQ(log.Texts(LogLevel::Warning),
              std::vector<std::string>{"[Patch] State unreadable, starting clean: InputOutputFailure"});
}

TEST_F(PatchStoreTest, FailedDeleteIsLoggedAndLeavesTheFolder) {
    const std::pair<FailureKind, const char*> cases[] = {
        {FailureKind::InputOutput, "[Patch] Could not delete patch 5: InputOutputFailure"},
        {FailureKind::AccessDenied, "[Patch] Could not delete patch 5: AccessDeniedFailure"},
    };
    for (const auto& [kind, warning] : cases) {
        SCOPED_TRACE(warning);
        log.Clear();
        MakeFolder("5");
        auto store = OpenWith(StateText(0, 0, 5, 2));
        FaultyFiles files;
        files.Fail("DeleteRecursive", "/patches/5", kind);

        EXPECT_EQ(store->RecoverFromFailedBoots(), "Patch 5 discarded after failed boots");

        EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{warning});
        EXPECT_TRUE(Exists("5/files/a.bin"));
        // The state was saved before the delete was tried, so 5 stays rejected and unreferenced
        // even though its folder is still there.
        EXPECT_EQ(SavedState(), StateText(0, 0, 0, 0, {5}));
    }
}

TEST_F(PatchStoreTest, OtherDeleteFailuresReachTheCaller) {
    MakeFolder("5");
    auto store = OpenWith(StateText(0, 0, 5, 0));
    FaultyFiles files;
    files.Fail("DeleteRecursive", "/patches/5", FailureKind::InvalidOperation);
    // Unlike the two kinds above, this one is not turned into a warning. The save has already
    // happened by then, as the next check shows.
    EXPECT_THROW(store->Discard(5), Platform::InvalidOperationFailure);
    EXPECT_EQ(SavedState(), StateText(0, 0, 0, 0, {5}));
    EXPECT_TRUE(log.Entries().empty());
}

// The ids 1..n, the last 32 of them: what the crash child's rejected list holds after n discards.
Ids LastRejected(std::int32_t n) {
    Ids ids;
    // For n = 33 this starts at 2 and gives 32 ids; for n = 5 it starts at 1; for n = 0 the loop
    // does not run and the list is empty.
    for (std::int32_t id = std::max(1, n - 31); id <= n; ++id) ids.push_back(id);
    return ids;
}

// A child saves in a loop and is killed at random moments: "state.json" must then hold one whole
// state that the child wrote, never a torn one, and must never go missing once it existed.
TEST_F(PatchStoreTest, KilledSaveLeavesAWholeOldOrNewState) {
    // The seed differs from run to run and goes into the failure message, so the same delays can
    // be tried again. The exact point at which a kill lands still depends on timing.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMicros(0, 20000);
    int killedAfterOpen = 0;

    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run);
        // A new folder for each run, so a missing state file can be told apart from one left by an
        // earlier run.
        TempFolder folder;
        Platform::AppFolders::SetDataFolder(folder.Path());
        const std::string stateFile = folder / "patches/state.json";
        // The child sends one byte once Open has returned, which tells the parent that state.json
        // exists.
        int opened[2];
        ASSERT_EQ(::pipe(opened), 0);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it does not run the rest of the tests or the
        // destructors of objects it shares with the parent.
        if (child == 0) {
            ::close(opened[0]);
            try {
                auto store = PatchStore::Open(Version);
                (void)!::write(opened[1], "o", 1);
                // Every save changes the text's length, so a torn file could not pass for a whole one.
                for (std::int32_t id = 1; id < 100000; ++id) {
                    // Three saves for each id, which gives the kill three kinds of state to land
                    // between.
                    store->StagePending(id);
                    store->BeginBootAttempt();
                    store->Discard(id);
                }
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(opened[1]);
        // The parent's copy of the write end is closed by now, so if the child dies early the read
        // below returns 0 instead of waiting for ever.
        char byte = 0;
        // Every other run waits until the first state exists, so that kills also land in the
        // steady saving loop and not only around the first save.
        bool openedBeforeKill = run % 2 == 1 && ::read(opened[0], &byte, 1) == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Once the child has been reaped nothing writes to the folder any more, and the checks
        // below see a file that stays still.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An exit code here would mean that the child threw, which gives 2, or finished its loop,
        // which gives 0.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << status;
        ::fcntl(opened[0], F_SETFL, O_NONBLOCK);
        // A byte written before the kill stays in the pipe, so this also finds children that
        // opened their store during the delay of a run that did not wait.
        openedBeforeKill = openedBeforeKill || ::read(opened[0], &byte, 1) == 1;
        ::close(opened[0]);

        // No file is fine if the kill came before the first save was complete, but not once the
        // byte was sent.
        if (!std::filesystem::exists(stateFile)) {
            EXPECT_FALSE(openedBeforeKill) << "state.json went missing after it existed";
            continue;
        }
        killedAfterOpen += openedBeforeKill;
        const std::string text = ReadFile(stateFile);
        auto json = Platform::ParseJsonObject(text);
        ASSERT_TRUE(json) << "empty state file";
        const Ids rejected = json->Int32Array("rejectedPatchIds").value_or(Ids{});
        // The child discards ids in rising order, so the last entry is also the number of ids
        // discarded so far.
        const std::int32_t discarded = rejected.empty() ? 0 : rejected.back();
        // A missing key becomes -1, which matches none of the known states.
        const std::int32_t pending = json->Int32("pendingPatchId").value_or(-1);
        const std::int32_t attempts = json->Int32("bootAttempts").value_or(-1);
        // The states the child writes, in order: fresh; then for each id: staged, one attempt, discarded.
        const bool known = rejected == LastRejected(discarded) &&
                           ((pending == 0 && attempts == 0) || (pending == discarded + 1 && attempts <= 1));
        // For example, after 5 was discarded the list is 1 to 5. Then either pending and attempts
        // are both 0, or pending is 6 with 0 or 1 attempts.
        EXPECT_TRUE(known) << text;
        // Writing the parsed values out again and comparing the whole text also catches extra
        // bytes or a changed layout that the parser would accept.
        EXPECT_EQ(text, StateText(0, 0, pending, attempts, rejected)) << "not a whole state";
    }
    // The runs pointed the process-wide setting at their own folders, so it goes back to the
    // fixture's.
    Platform::AppFolders::SetDataFolder(temp.Path());
    // Without this check the test could pass with every kill landing before the first save, having
    // tested nothing.
    EXPECT_GT(killedAfterOpen, 0) << "no kill landed while the child was saving";
}

}  // namespace
