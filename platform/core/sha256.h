// SHA-256 digests of byte arrays and of streams fed piece by piece.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);
Sha256Digest Sha256(std::string_view bytes);

// Hashes a stream that arrives in pieces (a file read block by block). Final ends the hasher: a
// later Update or Final raises InvalidOperationFailure.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view bytes);
    Sha256Digest Final();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal digits of `bytes`, two per byte (the form manifests carry digests in).
std::string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace Quillfen::Boot::Platform
