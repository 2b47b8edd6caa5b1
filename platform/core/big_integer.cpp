/*
 * Wraps OpenSSL's BIGNUM behind a type that the header only declares. Each integer owns one number
 * through Value, whose constructor turns a null result from OpenSSL into std::bad_alloc, so the
 * other methods use the pointer unchecked. ModPow writes into a fresh integer and leaves its
 * operands unchanged.
 */
#include "platform/core/big_integer.h"

#include <openssl/bn.h>

#include <climits>
#include <new>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

struct BigInteger::Value {
    BIGNUM* number;
    explicit Value(BIGNUM* n) : number(n) {
        if (!number) throw std::bad_alloc();
    }
    ~Value() { BN_free(number); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

namespace {

// Scratch space that BN_mod_exp needs, freed on every way out, the throw after a failed call
// included.
struct Context {
    BN_CTX* context = BN_CTX_new();
    Context() {
        if (!context) throw std::bad_alloc();
    }
    ~Context() { BN_CTX_free(context); }
};

}  // namespace

BigInteger::BigInteger() : value_(std::make_unique<Value>(BN_new())) {}
BigInteger::BigInteger(std::unique_ptr<Value> value) : value_(std::move(value)) {}
BigInteger::~BigInteger() = default;

BigInteger::BigInteger(const BigInteger& other)
    : value_(std::make_unique<Value>(BN_dup(other.value_->number))) {}

BigInteger& BigInteger::operator=(const BigInteger& other) {
    // The copy is made before the old number is freed, so a failed allocation leaves this integer
    // as it was.
    if (this != &other) value_ = std::make_unique<Value>(BN_dup(other.value_->number));
    return *this;
}

BigInteger BigInteger::FromUnsignedBigEndian(std::span<const std::uint8_t> bytes) {
    // BN_bin2bn takes its length as an int, so a longer span would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw InvalidArgumentFailure("Integer too long.");
    return BigInteger(
        std::make_unique<Value>(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)));
}

int BigInteger::Sign() const {
    if (BN_is_zero(value_->number)) return 0;
    return BN_is_negative(value_->number) ? -1 : 1;
}

BigInteger BigInteger::ModPow(const BigInteger& exponent, const BigInteger& modulus) const {
    if (modulus.Sign() <= 0) throw InvalidArgumentFailure("Modulus must be positive.");
    if (exponent.Sign() < 0) throw InvalidArgumentFailure("Exponent must not be negative.");
    BigInteger result;
    Context context;
    // For example, 4 to the power 13 modulo 497 gives 445; a modulus of 1 gives 0.
    if (BN_mod_exp(result.value_->number, value_->number, exponent.value_->number, modulus.value_->number,
                   context.context) != 1)
        throw InvalidArgumentFailure("Modular exponentiation failed.");
    return result;
}

std::optional<std::vector<std::uint8_t>> BigInteger::ToBigEndian(std::size_t length) const {
    // The sign must be checked here, since BN_bn2binpad writes the magnitude alone. With the value
    // 258, a length of 4 gives 0, 0, 1, 2 and a length of 1 gives none.
    if (Sign() < 0 || length > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    // BN_bn2binpad gives -1 when the value does not fit in `length` bytes.
    if (BN_bn2binpad(value_->number, bytes.data(), static_cast<int>(length)) < 0) return std::nullopt;
    return bytes;
}

std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b) {
    int order = BN_cmp(a.value_->number, b.value_->number);
    return order < 0   ? std::strong_ordering::less
           : order > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
}

}  // namespace Quillfen::Boot::Platform
