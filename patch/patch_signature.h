// The patch signature check: RSASSA-PKCS1-v1_5 with SHA-256 over the UTF-8 bytes of a patch
// manifest text, against the patch-signing key compiled into the build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/big_integer.h"

namespace Quillfen::Boot {

namespace Testing {
struct PatchSignatureAccess;
}

// The public half of the patch-signing key, a setting of the build.
struct PatchTrust {
    // Standard Base64 of the modulus's unsigned big-endian bytes (512 characters, 384 bytes, 3072 bits).
    static const std::string_view ModulusBase64;
    // The public exponent 65537.
    static constexpr std::string_view ExponentBase64 = "AQAB";
};

class PatchSignature {
public:
    PatchSignature() = delete;

    using Bytes = std::span<const std::uint8_t>;

    // True only when `signatureBase64` is standard Base64 (blanks and line breaks allowed anywhere)
    // of a valid signature over the UTF-8 bytes of `manifestText`. Any bad or missing input gives
    // false; only a faulty build key (under 2048 bits, or not Base64) raises InvalidOperationFailure.
    static bool Verify(const std::optional<std::string>& manifestText,
                       const std::optional<std::string>& signatureBase64);
    // The check over the message bytes and the raw signature (exactly KeyBytes() bytes).
    static bool Verify(std::optional<Bytes> data, std::optional<Bytes> signature);

    // The key length in bytes (384 with the compiled key); decodes the key when needed.
    static std::int32_t KeyBytes();

private:
    friend struct Testing::PatchSignatureAccess;

    // The key the check works with: the texts it decodes, always the build's PatchTrust texts in the
    // library (nothing in it changes them), and the key decoded from them on first use. One object,
    // made when the check is first used, whatever the order in which the program's statics start.
    struct KeyState {
        std::string_view modulusBase64 = PatchTrust::ModulusBase64;
        std::string_view exponentBase64 = PatchTrust::ExponentBase64;
        // The modulus's bytes without leading zeros; set last, it marks the key as decoded.
        std::optional<std::vector<std::uint8_t>> modulusBytes;
        Platform::BigInteger modulus;
        Platform::BigInteger exponent;
    };
    static KeyState& Key();

    static void EnsureKey();
    static Platform::BigInteger FromBigEndian(Bytes bytes);
    static std::optional<std::vector<std::uint8_t>> ToBigEndian(const Platform::BigInteger& value,
                                                                std::int32_t length);
    static std::optional<std::vector<std::uint8_t>> EncodeEmsa(Bytes digest, std::int32_t k);
};

}  // namespace Quillfen::Boot
