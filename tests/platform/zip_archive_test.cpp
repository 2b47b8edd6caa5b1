// Archives made by the test: the app's archive with its packaged content, and bundles in it and
// beside it.
#include "platform/system/zip_archive.h"

#include <gtest/gtest.h>

#include "platform/core/failure.h"
#include "tests/support/content_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_maker.h"

using namespace Quillfen::Boot::Platform;
using namespace Quillfen::Boot::Testing;

namespace {

// Runs the call and returns the message of the InputOutputFailure it throws. If the call returns
// normally, the test is marked as failed and an empty string comes back, so the caller's
// comparison still runs; an exception of another type passes through to GoogleTest.
template <class Call>
std::string FailureOf(Call call) {
    try {
        call();
    } catch (const InputOutputFailure& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "no input/output failure";
    return "";
}

TEST(ArchiveLocation, SplitsTheArchivePathFromTheEntryName) {
    struct Case {
        std::string location;
        std::optional<std::string> path, entry;
    };
    for (const Case& c : {
             Case{"jar:file:///data/app/x-1/base.apk!/assets/boot/base.json", "/data/app/x-1/base.apk",
                  "assets/boot/base.json"},
             Case{"jar:file:///a b/base.apk!/assets/a!/b", "/a b/base.apk", "assets/a!/b"},
             Case{"jar:file:///base.apk!/", "/base.apk", ""},
             Case{"jar:file:///base.apk", std::nullopt, std::nullopt},
             Case{"jar:file://host/base.apk!/assets", std::nullopt, std::nullopt},
             Case{"file:///base.apk!/assets", std::nullopt, std::nullopt},
             Case{"/base.apk!/assets", std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.location);
        std::optional<ArchiveLocation> parsed = ParseArchiveLocation(c.location);
        // Past this check, a parsed location means that c.path holds a value, and the table sets
        // path and entry together, so both dereferences below are sound.
        ASSERT_EQ(parsed.has_value(), c.path.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->archivePath, *c.path);
        EXPECT_EQ(parsed->entryName, *c.entry);
    }
}

class ZipArchiveTest : public ::testing::Test {
protected:
    ZipArchiveTest() {
        // A bundle on its own, and the same bundle stored inside the app's archive.
        WriteZip(bundle, bundleEntries);
        // The bundle must be on disk by now, because its bytes are read back to become an entry
        // here. The flag true stores that entry uncompressed, so the inner archive lies byte for
        // byte within the outer one. "assets/aa/" is an entry for a folder, with no content.
        WriteZip(apk, {{"assets/boot/base.json", "{}"},
                       {"assets/aa/level1.bundle", ReadFile(bundle), true},
                       {"assets/aa/", ""}});
    }

    // Declared before the paths and entries because members are initialised in declaration order,
    // and both paths are built from it.
    TempFolder temp;
    const std::string bundle = temp / "level1.bundle";
    const std::string apk = temp / "app/base.apk";
    const std::vector<ZipEntry> bundleEntries = {{"scene.txt", std::string(300000, 's')},
                                                 {"art/logo.png", "png bytes", true}};
};

TEST_F(ZipArchiveTest, ABundleReadsTheSameBesideTheAppOrInsideItsArchive) {
    for (const std::string& location : {bundle, "jar:file://" + apk + "!/assets/aa/level1.bundle"}) {
        SCOPED_TRACE(location);
        ZipArchive archive = ZipArchive::OpenLocation(location);
        for (const ZipEntry& entry : bundleEntries) {
            EXPECT_TRUE(archive.HasFile(entry.name));
            EXPECT_EQ(archive.FileSize(entry.name), entry.bytes.size());
            EXPECT_EQ(archive.ReadFile(entry.name), entry.bytes);
        }
        // No entry has this name; it is only the leading part of "art/logo.png", which must not
        // make it a file.
        EXPECT_FALSE(archive.HasFile("art/"));
        EXPECT_EQ(FailureOf([&] { archive.ReadFile("absent.txt"); }),
                  "Couldn't open file " + location + "!/absent.txt");
    }
}

TEST_F(ZipArchiveTest, MissingArchivesAndEntriesFailAsMissingFilesDo) {
    EXPECT_EQ(FailureOf([&] { ZipArchive::Open(temp / "none.apk"); }),
              "Couldn't open file " + (temp / "none.apk"));
    EXPECT_EQ(FailureOf([&] { ZipArchive::OpenLocation("jar:file://" + apk + "!/assets/aa/none.bundle"); }),
              "Couldn't open file " + apk + "!/assets/aa/none.bundle");
    ZipArchive archive = ZipArchive::Open(apk);
    // The apk does hold an entry of this name, but a folder's entry counts as no file, and reading
    // it fails just as an absent one does.
    EXPECT_FALSE(archive.HasFile("assets/aa/"));
    EXPECT_EQ(FailureOf([&] { archive.ReadFile("assets/aa/"); }),
              "Couldn't open file " + apk + "!/assets/aa/");
}

TEST_F(ZipArchiveTest, ADamagedEntryOrAFileThatIsNoArchiveFailsToRead) {
    const std::string payload = "payload that the test damages on disk";
    const std::string damaged = temp / "damaged.zip";
    // Stored, not deflated, so that the payload can be found verbatim in the archive's bytes
    // below.
    WriteZip(damaged, {{"data.txt", payload, true}});
    std::string bytes = ReadFile(damaged);
    // Flips the lowest bit of the payload's fourth byte, turning 'l' into 'm'. Lengths and headers
    // stay as they were, so only the entry's CRC no longer matches.
    bytes[bytes.find(payload) + 3] ^= 1;
    WriteFile(damaged, bytes);
    const std::string failure = FailureOf([&] { ZipArchive::Open(damaged).ReadFile("data.txt"); });
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(failure.rfind("Cannot read " + damaged + "!/data.txt: ", 0), 0u) << failure;

    WriteFile(temp / "plain.apk", "not an archive");
    // The file exists, so Open itself fails, with a different message from that of a missing file.
    const std::string notArchive = FailureOf([&] { ZipArchive::Open(temp / "plain.apk"); });
    EXPECT_EQ(notArchive.rfind("Cannot read the archive " + (temp / "plain.apk") + ": ", 0), 0u)
        << notArchive;
}

TEST_F(ZipArchiveTest, AnEntryIsReadAsLongAsItClaimsOrRefused) {
    // The claimed size rewritten in both headers, the data left as it is: the entry's CRC still
    // matches what it holds.
    const std::string payload = "payload of thirty-seven bytes exactly";
    // The claims in the table are chosen around this length: 5 is fewer, 37 exact, 38 one too
    // many.
    ASSERT_EQ(payload.size(), 37u);
    struct Case {
        std::string what;
        bool stored;
        std::uint32_t claim;
        std::optional<std::string> failure;  // none: read whole; empty: refused for any reason
    };
    const Case cases[] = {
        {"stored, as claimed", true, 37, std::nullopt},
        {"deflated, as claimed", false, 37, std::nullopt},
        {"stored, claims fewer", true, 5, "the entry is longer than it claims"},
        {"deflated, claims fewer", false, 5, "the entry is longer than it claims"},
        // The archive reader may see these itself; when it does not, the claim is held to.
        {"stored, claims more", true, 38, ""},
        {"deflated, claims more", false, 4096, ""},
        {"claims 4 GiB", true, 0xFFFFFFF0u, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp / "claims.zip";
        WriteZip(path, {{"data.txt", payload, c.stored}});
        PatchClaimedSize(path, "data.txt", c.claim);
        const ZipArchive archive = ZipArchive::Open(path);
        // Opening accepts a false claim and FileSize repeats it; the mismatch comes out only when
        // the entry is read.
        EXPECT_EQ(archive.FileSize("data.txt"), c.claim);

        // Kept outside the lambda so that the pieces handed over before a refusal can still be
        // measured after the exception.
        std::string streamed;
        auto stream = [&] {
            archive.ReadFile("data.txt", [&streamed](std::string_view piece) {
                streamed.append(piece);
                return true;
            });
        };
        if (!c.failure) {
            EXPECT_EQ(archive.ReadFile("data.txt"), payload);
            stream();
            EXPECT_EQ(streamed, payload);
            continue;
        }
        const std::string prefix = "Cannot read " + path + "!/data.txt: ";
        // Dereferences c.failure, which holds a value here because the cases without one have
        // already left through the continue above.
        auto refused = [&](const std::string& failure) {
            EXPECT_EQ(failure.rfind(prefix, 0), 0u) << failure;
            if (!c.failure->empty()) {
                EXPECT_EQ(failure, prefix + *c.failure);
            }
        };
        refused(FailureOf(stream));
        // With a claim of 5, at most 5 of the 37 bytes may have reached the callback by the time
        // the read fails.
        EXPECT_LE(streamed.size(), c.claim) << "never more than it claims is handed over";
        // Reading into a string has a size limit that must be named exactly when the claim exceeds
        // it: 0xFFFFFFF0 is the 4294967280 in the message. For the streamed read of the same
        // entry, the prefix alone is checked.
        if (c.claim <= ZipArchive::MaximumEntryBytes)
            refused(FailureOf([&] { archive.ReadFile("data.txt"); }));
        else  // refused before anything is allocated for it
            EXPECT_EQ(FailureOf([&] { archive.ReadFile("data.txt"); }),
                      prefix + "the entry claims 4294967280 bytes, more than the limit of " +
                          std::to_string(ZipArchive::MaximumEntryBytes));
    }
}

}  // namespace
