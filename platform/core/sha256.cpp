/*
 * Computes SHA-256 through OpenSSL's EVP interface, piece by piece or in one call. A hasher starts
 * its digest on construction, takes bytes through Update and gives its result once from Final. The
 * one-call functions run that same sequence on a local hasher, and LowerHex turns bytes into text.
 */
#include "platform/core/sha256.h"

#include <openssl/evp.h>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

struct Sha256Hasher::State {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // A throw here still frees the context: state_ is already built, so its destructor runs.
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw InvalidOperationFailure("SHA-256 could not be started.");
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::Update(std::span<const std::uint8_t> bytes) {
    // A moved-from hasher has a null state_ and raises the same failure as a finished one.
    if (!state_ || state_->finished) throw InvalidOperationFailure("SHA-256 hasher already finished.");
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw InvalidOperationFailure("SHA-256 update failed.");
}

void Sha256Hasher::Update(std::string_view bytes) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256Hasher::Final() {
    if (!state_ || state_->finished) throw InvalidOperationFailure("SHA-256 hasher already finished.");
    // Set before OpenSSL runs, so a failed final step also ends the hasher.
    state_->finished = true;
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        throw InvalidOperationFailure("SHA-256 final step failed.");
    return digest;
}

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    Sha256Hasher hasher;
    hasher.Update(bytes);
    return hasher.Final();
}

Sha256Digest Sha256(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.Update(bytes);
    return hasher.Final();
}

std::string LowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0xAF gives 10 and 15, so "af".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace Quillfen::Boot::Platform
