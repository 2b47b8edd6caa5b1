#include "patch/patch_signature.h"

#include <algorithm>
#include <mutex>

#include "build_settings.h"
#include "platform/core/base64.h"
#include "platform/core/failure.h"
#include "platform/core/sha256.h"
#include "platform/core/text.h"

namespace Quillfen::Boot {

using Platform::BigInteger;

const std::string_view PatchTrust::ModulusBase64 = QUILLFEN_SIGNING_MODULUS_BASE64;

namespace {

// The DER prefix of a SHA-256 DigestInfo (RFC 8017, section 9.2, note 1).
constexpr std::array<std::uint8_t, 19> Sha256DigestInfo{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                        0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                        0x01, 0x05, 0x00, 0x04, 0x20};

constexpr std::size_t MinimumModulusBytes = 256;  // 2048 bits

}  // namespace

PatchSignature::KeyState& PatchSignature::Key() {
    static KeyState key;
    return key;
}

void PatchSignature::EnsureKey() {
    // The update check verifies on a worker thread while the main thread may open a patch.
    static std::mutex decoding;
    std::lock_guard lock(decoding);
    KeyState& state = Key();
    if (state.modulusBytes) return;
    std::vector<std::uint8_t> modulusBytes, exponentBytes;
    try {
        modulusBytes = Platform::DecodeBase64(state.modulusBase64);
        exponentBytes = Platform::DecodeBase64(state.exponentBase64);
    } catch (const Platform::InvalidArgumentFailure&) {
        // Like a short key, a fault of the build and not of any input: it must not read as a bad
        // signature or a bad manifest to callers that catch invalid input.
        throw Platform::InvalidOperationFailure("Patch signing key is not valid Base64.");
    }

    // Leading zero bytes do not count towards the key length; a run of zeros keeps its last byte.
    std::size_t leading = 0;
    while (leading + 1 < modulusBytes.size() && modulusBytes[leading] == 0) ++leading;
    modulusBytes.erase(modulusBytes.begin(), modulusBytes.begin() + static_cast<std::ptrdiff_t>(leading));

    // A short key is a fault of the build: nothing is stored, so every call fails the same way.
    if (modulusBytes.size() < MinimumModulusBytes)
        throw Platform::InvalidOperationFailure("Patch signing key is shorter than 2048 bits.");

    state.modulus = FromBigEndian(modulusBytes);
    state.exponent = FromBigEndian(exponentBytes);
    // Written after the values it guards.
    state.modulusBytes = std::move(modulusBytes);
}

std::int32_t PatchSignature::KeyBytes() {
    EnsureKey();
    return static_cast<std::int32_t>(Key().modulusBytes->size());
}

bool PatchSignature::Verify(const std::optional<std::string>& manifestText,
                            const std::optional<std::string>& signatureBase64) {
    if (!manifestText || manifestText->empty()) return false;
    if (!signatureBase64 || signatureBase64->empty()) return false;
    std::vector<std::uint8_t> signature;
    try {
        signature = Platform::DecodeBase64(*signatureBase64);
    } catch (const Platform::InvalidArgumentFailure&) {
        return false;
    }
    std::string message = Platform::EncodeUtf8(*manifestText);
    return Verify(Bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                  Bytes(signature));
}

bool PatchSignature::Verify(std::optional<Bytes> data, std::optional<Bytes> signature) {
    EnsureKey();  // first, so that a short key fails every call
    const KeyState& state = Key();
    if (!data || !signature) return false;

    const std::size_t k = state.modulusBytes->size();
    // A signature with its leading zero byte dropped is refused, not padded.
    if (signature->size() != k) return false;

    BigInteger s = FromBigEndian(*signature);
    if (s >= state.modulus) return false;
    BigInteger m = s.ModPow(state.exponent, state.modulus);

    auto encoded = ToBigEndian(m, static_cast<std::int32_t>(k));
    if (!encoded) return false;
    Platform::Sha256Digest digest = Platform::Sha256(*data);
    auto expected = EncodeEmsa(digest, static_cast<std::int32_t>(k));
    if (!expected) return false;

    // Every byte is compared, wherever the first difference lies.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < k; ++i)
        difference |= static_cast<std::uint8_t>((*encoded)[i] ^ (*expected)[i]);
    return difference == 0;
}

BigInteger PatchSignature::FromBigEndian(Bytes bytes) {
    return BigInteger::FromUnsignedBigEndian(bytes);
}

std::optional<std::vector<std::uint8_t>> PatchSignature::ToBigEndian(const BigInteger& value,
                                                                     std::int32_t length) {
    if (length < 0) return std::nullopt;
    return value.ToBigEndian(static_cast<std::size_t>(length));
}

std::optional<std::vector<std::uint8_t>> PatchSignature::EncodeEmsa(Bytes digest, std::int32_t k) {
    const auto& info = Sha256DigestInfo;
    const std::size_t tLength = info.size() + digest.size();
    if (k < 0 || static_cast<std::size_t>(k) < tLength + 11) return std::nullopt;
    // 0x00 0x01, k - tLen - 3 bytes 0xFF, 0x00, then the DigestInfo and the digest.
    std::vector<std::uint8_t> encoded(static_cast<std::size_t>(k), 0xFF);
    encoded[0] = 0x00;
    encoded[1] = 0x01;
    std::size_t t = encoded.size() - tLength;
    encoded[t - 1] = 0x00;
    std::copy(info.begin(), info.end(), encoded.begin() + static_cast<std::ptrdiff_t>(t));
    std::copy(digest.begin(), digest.end(), encoded.begin() + static_cast<std::ptrdiff_t>(t + info.size()));
    return encoded;
}

}  // namespace Quillfen::Boot
