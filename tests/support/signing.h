// Signing for tests: patch manifests signed at test time with the development key (whose public
// half is the default build setting), and throw-away RSA keys for checks with other keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Testing {

// An RSA private key. RSASSA-PKCS1-v1_5 with SHA-256, like the publishing side signs.
class SigningKey {
public:
    // The development key (tests/support/keys/dev_signing_key.pem), loaded once.
    static const SigningKey& Development();
    // A fresh key of `bits` bits with exponent 65537.
    static SigningKey Generate(int bits);

    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    // The raw signature (the key's length in bytes) over the bytes of `text`.
    std::vector<std::uint8_t> Sign(std::string_view text) const;
    // The same as standard Base64 on one line.
    std::string SignBase64(std::string_view text) const;
    // The bare private operation, value^d mod n, on a value of the key's length below the modulus:
    // a signature over an encoded message of the test's own making (a broken padding, say).
    std::vector<std::uint8_t> SignRaw(const std::vector<std::uint8_t>& value) const;

    // The public half in the form of the build setting: standard Base64 of the unsigned big-endian
    // modulus and exponent.
    std::string ModulusBase64() const;
    std::string ExponentBase64() const;
    std::vector<std::uint8_t> ModulusBytes() const;

private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

// Standard Base64 of `text` signed with the development key.
std::string SignBase64(std::string_view text);

// Standard Base64 encoding on one line, with "=" padding.
std::string EncodeBase64(const std::vector<std::uint8_t>& bytes);

}  // namespace Quillfen::Boot::Testing
