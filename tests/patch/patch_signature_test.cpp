#include "patch/patch_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "patch/patch_policy.h"
#include "patch/patch_records.h"
#include "patch/patch_signature_testing.h"
#include "platform/core/base64.h"
#include "platform/core/failure.h"
#include "platform/core/sha256.h"
#include "tests/support/patch_fixtures.h"
#include "tests/support/signing.h"
#include "tests/support/temp_folder.h"

using namespace Quillfen::Boot;
using Quillfen::Boot::Testing::EncodeBase64;
using Quillfen::Boot::Testing::ScopedPatchSigningKey;
using Quillfen::Boot::Testing::SigningKey;
using Bytes = std::vector<std::uint8_t>;
using Text = std::optional<std::string>;

namespace {

const std::string Manifest =
    "{\"schemaVersion\":1,\"channel\":\"internal-alpha\",\"baseVersionCode\":1000,\"patchId\":7,"
    "\"createdAtUtc\":\"agora é "
    "hoje\",\"hotAssemblies\":[\"code/Game.dll\"],\"aotMetadata\":[],\"files\":[]}";

bool VerifyBytes(const std::string& data, const Bytes& signature) {
    return PatchSignature::Verify(
        PatchSignature::Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
        PatchSignature::Bytes(signature));
}

Bytes Modulus() {
    return Platform::DecodeBase64(PatchTrust::ModulusBase64);
}

// The big-endian value one above `bytes`, same length (the modulus is odd, so no carry leaves it).
Bytes PlusOne(Bytes bytes) {
    for (std::size_t i = bytes.size(); i-- > 0;)
        if (++bytes[i] != 0) break;
    return bytes;
}

// The big-endian sum of two values of one length, in that length; none when it does not fit.
std::optional<Bytes> Sum(const Bytes& a, const Bytes& b) {
    Bytes sum(a.size());
    unsigned carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        unsigned digit = a[i] + b[i] + carry;
        sum[i] = static_cast<std::uint8_t>(digit);
        carry = digit >> 8;
    }
    if (carry != 0) return std::nullopt;
    return sum;
}

// The encoded message a valid signature of `text` opens to: 0x00 0x01, 0xFF bytes, 0x00, the
// SHA-256 DigestInfo and the digest, 384 bytes in all.
Bytes EncodedMessage(const std::string& text) {
    const Bytes digestInfo{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    const Platform::Sha256Digest digest = Platform::Sha256(text);
    // Made at its full length and filled in place: growing it by inserts led g++ 12 at -O3 to see a
    // copy out of bounds that is not there.
    Bytes encoded(384, 0xff);
    const std::size_t infoAt = encoded.size() - digest.size() - digestInfo.size();
    encoded[0] = 0x00;
    encoded[1] = 0x01;
    encoded[infoAt - 1] = 0x00;
    std::copy(digestInfo.begin(), digestInfo.end(), encoded.begin() + static_cast<std::ptrdiff_t>(infoAt));
    std::copy(digest.begin(), digest.end(),
              encoded.begin() + static_cast<std::ptrdiff_t>(infoAt + digestInfo.size()));
    return encoded;
}

TEST(PatchSignature, CompiledKeyIsTheDevelopmentKey) {
    EXPECT_EQ(PatchTrust::ModulusBase64.size(), 512u);
    EXPECT_EQ(PatchTrust::ModulusBase64, SigningKey::Development().ModulusBase64());
    EXPECT_EQ(PatchSignature::KeyBytes(), 384);
}

TEST(PatchSignature, SignatureMadeWithTheDevelopmentKeyVerifies) {
    std::string signature = Testing::SignBase64(Manifest);
    EXPECT_TRUE(PatchSignature::Verify(Text(Manifest), Text(signature)));
    EXPECT_TRUE(VerifyBytes(Manifest, SigningKey::Development().Sign(Manifest)));
}

TEST(PatchSignature, SignatureTextBrokenIntoLinesVerifies) {
    std::string signature = Testing::SignBase64(Manifest);
    std::string wrapped;
    for (std::size_t i = 0; i < signature.size(); i += 76) wrapped += signature.substr(i, 76) + "\r\n";
    EXPECT_TRUE(PatchSignature::Verify(Text(Manifest), Text(wrapped)));
    EXPECT_TRUE(PatchSignature::Verify(Text(Manifest), Text("  \t" + signature + "\n")));
}

TEST(PatchSignature, BadSignatureTextGivesFalse) {
    std::string good = Testing::SignBase64(Manifest);
    // The same bytes in the URL-safe alphabet: pick a signature that has a "+" or "/" to swap.
    std::string text = Manifest;
    std::string signature = good;
    for (int i = 0; signature.find_first_of("+/") == std::string::npos; ++i) {
        text = Manifest + std::string(static_cast<std::size_t>(i), ' ');
        signature = Testing::SignBase64(text);
    }
    ASSERT_TRUE(PatchSignature::Verify(Text(text), Text(signature)));
    std::string urlSafe = signature;
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string changed = signature;
    changed[10] = changed[10] == 'A' ? 'B' : 'A';

    const std::pair<const char*, std::string> cases[] = {
        {"URL-safe alphabet", urlSafe},
        {"padding in the middle", signature.substr(0, 8) + "==" + signature.substr(10)},
        {"one symbol short", signature.substr(1)},
        {"one changed symbol", changed},
        {"only blanks", "    "},
    };
    for (const auto& [what, bad] : cases) EXPECT_FALSE(PatchSignature::Verify(Text(text), Text(bad))) << what;
}

TEST(PatchSignature, AChangedManifestGivesFalse) {
    std::string signature = Testing::SignBase64(Manifest);
    std::string oneCharacter = Manifest;
    oneCharacter[oneCharacter.find("1000")] = '2';
    std::string whiteSpace = Manifest;
    whiteSpace.insert(whiteSpace.find(",\"channel\""), " ");
    for (const std::string& changed : {oneCharacter, whiteSpace, Manifest + "\n"})
        EXPECT_FALSE(PatchSignature::Verify(Text(changed), Text(signature))) << changed;
}

TEST(PatchSignature, MissingOrEmptyInputGivesFalse) {
    std::string signature = Testing::SignBase64(Manifest);
    EXPECT_FALSE(PatchSignature::Verify(Text(""), Text(signature)));
    EXPECT_FALSE(PatchSignature::Verify(Text(), Text(signature)));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text("")));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text()));
    // The empty text is refused as such, even with a valid signature of it.
    EXPECT_FALSE(PatchSignature::Verify(Text(""), Text(Testing::SignBase64(""))));
    Bytes raw = SigningKey::Development().Sign(Manifest);
    EXPECT_FALSE(PatchSignature::Verify(std::optional<PatchSignature::Bytes>(), PatchSignature::Bytes(raw)));
    EXPECT_FALSE(PatchSignature::Verify(PatchSignature::Bytes(), std::optional<PatchSignature::Bytes>()));
    // An empty message is still a message over bytes: its own signature verifies.
    EXPECT_TRUE(VerifyBytes("", SigningKey::Development().Sign("")));
}

TEST(PatchSignature, SignatureOfTheWrongLengthGivesFalse) {
    Bytes raw = SigningKey::Development().Sign(Manifest);
    ASSERT_EQ(raw.size(), 384u);
    Bytes longer = raw;
    longer.insert(longer.begin(), 0);  // the same value, one byte longer
    Bytes shorter(raw.begin() + 1, raw.end());
    EXPECT_FALSE(VerifyBytes(Manifest, longer));
    EXPECT_FALSE(VerifyBytes(Manifest, shorter));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text(EncodeBase64(longer))));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text(EncodeBase64(shorter))));

    // A signature whose value has a leading zero byte (about one in 256) keeps its full length:
    // dropping that byte must not be padded back.
    for (int i = 0;; ++i) {
        std::string text = Manifest + std::to_string(i);
        Bytes signature = SigningKey::Development().Sign(text);
        if (signature[0] != 0) continue;
        ASSERT_TRUE(VerifyBytes(text, signature));
        EXPECT_FALSE(VerifyBytes(text, Bytes(signature.begin() + 1, signature.end())));
        break;
    }
}

TEST(PatchSignature, SignatureNotBelowTheModulusGivesFalse) {
    Bytes n = Modulus();
    ASSERT_EQ(n.size(), 384u);
    EXPECT_FALSE(VerifyBytes(Manifest, n));
    EXPECT_FALSE(VerifyBytes(Manifest, PlusOne(n)));
    EXPECT_FALSE(VerifyBytes(Manifest, Bytes(384, 0xff)));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text(std::string(PatchTrust::ModulusBase64))));
    EXPECT_FALSE(VerifyBytes(Manifest, Bytes(384, 0)));  // zero, the other end of the range

    // s + n opens to the same message as s, so only the range test refuses it. It fits in 384 bytes
    // for about half the signatures (n is about 0.64 x 2^3072).
    for (int i = 0;; ++i) {
        std::string text = Manifest + std::to_string(i);
        Bytes signature = SigningKey::Development().Sign(text);
        std::optional<Bytes> shifted = Sum(signature, n);
        if (!shifted) continue;
        ASSERT_TRUE(VerifyBytes(text, signature));
        EXPECT_FALSE(VerifyBytes(text, *shifted));
        EXPECT_FALSE(PatchSignature::Verify(Text(text), Text(EncodeBase64(*shifted))));
        break;
    }
}

TEST(PatchSignature, EveryByteOfTheEncodedMessageCounts) {
    // Signatures made with the private key over the expected encoding with one byte changed: each
    // opens to a message that differs from the expected one in that byte alone.
    const SigningKey& key = SigningKey::Development();
    const Bytes expected = EncodedMessage(Manifest);
    ASSERT_TRUE(VerifyBytes(Manifest, key.SignRaw(expected)));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        Bytes changed = expected;
        changed[index] ^= 0x01;  // stays below n, whose first byte is far above 0x01
        EXPECT_FALSE(VerifyBytes(Manifest, key.SignRaw(changed))) << "byte " << index;
    }

    // Values below n open to messages that match the expected one in any given byte about once in
    // 256: none of a few thousand verifies. The seed is fixed, so a run repeats exactly.
    const Bytes n = Modulus();
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    int tried = 0;
    while (tried < 3000) {
        Bytes signature(n.size());
        for (auto& b : signature) b = static_cast<std::uint8_t>(byte(random));
        if (signature >= n) continue;  // same length: the byte order is the numeric order
        ++tried;
        ASSERT_FALSE(VerifyBytes(Manifest, signature)) << "random signature " << tried;
    }
}

TEST(PatchSignature, ATamperedSignatureGivesFalse) {
    Bytes raw = SigningKey::Development().Sign(Manifest);
    for (std::size_t index : {std::size_t{0}, std::size_t{200}, raw.size() - 1}) {
        Bytes tampered = raw;
        tampered[index] ^= 0x01;
        EXPECT_FALSE(VerifyBytes(Manifest, tampered)) << index;
    }
}

TEST(PatchSignature, ASignatureOfAnotherKeyGivesFalse) {
    SigningKey other = SigningKey::Generate(3072);
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text(other.SignBase64(Manifest))));
}

TEST(PatchSignature, ShortKeyFailsEveryCall) {
    SigningKey shortKey = SigningKey::Generate(1024);
    std::string signature = shortKey.SignBase64(Manifest);
    {
        ScopedPatchSigningKey key(shortKey.ModulusBase64(), shortKey.ExponentBase64());
        for (int call = 0; call < 2; ++call) {
            try {
                PatchSignature::Verify(Text(Manifest), Text(signature));
                ADD_FAILURE() << "no failure on call " << call;
            } catch (const Platform::InvalidOperationFailure& failure) {
                EXPECT_STREQ(failure.what(), "Patch signing key is shorter than 2048 bits.");
            }
        }
        // The check over bytes tests the key before anything else, missing input included; the text
        // form gives false for missing text or bad Base64 before it reaches that check.
        EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text()));
        EXPECT_THROW(PatchSignature::Verify(std::optional<PatchSignature::Bytes>(),
                                            std::optional<PatchSignature::Bytes>()),
                     Platform::InvalidOperationFailure);
        EXPECT_THROW(PatchSignature::KeyBytes(), Platform::InvalidOperationFailure);
    }
    // The build's key is back.
    EXPECT_EQ(PatchSignature::KeyBytes(), 384);
    EXPECT_TRUE(PatchSignature::Verify(Text(Manifest), Text(Testing::SignBase64(Manifest))));
}

TEST(PatchSignature, LeadingZeroBytesOfTheModulusDoNotCount) {
    SigningKey key2048 = SigningKey::Generate(2048);
    Bytes modulus = key2048.ModulusBytes();
    modulus.insert(modulus.begin(), {0, 0});
    ScopedPatchSigningKey key(EncodeBase64(modulus), key2048.ExponentBase64());
    EXPECT_EQ(PatchSignature::KeyBytes(), 256);
    EXPECT_TRUE(PatchSignature::Verify(Text(Manifest), Text(key2048.SignBase64(Manifest))));
    EXPECT_FALSE(PatchSignature::Verify(Text(Manifest), Text(Testing::SignBase64(Manifest))));
}

TEST(PatchSignature, KeyThatIsNotBase64IsABuildFault) {
    SigningKey key2048 = SigningKey::Generate(2048);
    std::string modulus = key2048.ModulusBase64();
    modulus[4] = '-';
    ScopedPatchSigningKey key(modulus, "AQAB");
    for (int call = 0; call < 2; ++call)
        EXPECT_THROW(PatchSignature::Verify(Text(Manifest), Text(key2048.SignBase64(Manifest))),
                     Platform::InvalidOperationFailure);
}

TEST(PatchSignature, AllZeroModulusIsAShortKey) {
    ScopedPatchSigningKey key(EncodeBase64(Bytes(384, 0)), "AQAB");
    EXPECT_THROW(PatchSignature::KeyBytes(), Platform::InvalidOperationFailure);
}

TEST(PatchSignature, MessageIsTheTextReEncodedAsUtf8) {
    // An ill-formed byte in the text is signed as U+FFFD, the form the text is written in.
    const std::string broken = "{\"channel\":\"a\xC3\"}";
    const std::string written = "{\"channel\":\"a\xEF\xBF\xBD\"}";
    EXPECT_TRUE(PatchSignature::Verify(Text(broken), Text(Testing::SignBase64(written))));
    EXPECT_FALSE(PatchSignature::Verify(Text(broken), Text(Testing::SignBase64(broken))));
}

TEST(PatchSignature, FixtureFolderHoldsASignedPatch) {
    Testing::PatchFixture fixture;
    fixture.patchId = 5;
    fixture.catalog = "aa/catalog.json";
    fixture.files = {{"aa/catalog.json", "{}"}, {"code/Game.dll", "module bytes"}};
    Testing::TempFolder folder;
    fixture.WriteFolder(folder.Path() + "/5");
    std::string manifest = Testing::ReadFile(folder / "5/manifest.json");
    EXPECT_TRUE(PatchSignature::Verify(Text(manifest), Text(Testing::ReadFile(folder / "5/manifest.sig"))));
    EXPECT_EQ(Testing::ReadFile(folder / "5/code/Game.dll"), "module bytes");
    std::optional<std::string> error;
    EXPECT_TRUE(PatchPolicy::TryValidateManifest(ReadRecord<PatchManifest>(manifest), 1000, error)) << *error;
}

}  // namespace
