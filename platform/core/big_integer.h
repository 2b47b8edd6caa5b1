// Arbitrary-precision integers for the signature check: made from unsigned big-endian bytes,
// compared, raised to a power modulo another, and written back as big-endian bytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Quillfen::Boot::Platform {

class BigInteger {
public:
    BigInteger();  // zero
    ~BigInteger();
    // Copies only (a move copies too), so that every integer always holds a value.
    BigInteger(const BigInteger& other);
    BigInteger& operator=(const BigInteger& other);

    // Reads the bytes as an unsigned big-endian integer: never negative, whatever the top bit of the
    // first byte; no bytes give zero.
    static BigInteger FromUnsignedBigEndian(std::span<const std::uint8_t> bytes);

    // -1, 0 or 1.
    int Sign() const;

    // this^exponent mod modulus, with 0 <= result < modulus. A modulus that is not positive or an
    // exponent that is negative raises InvalidArgumentFailure.
    BigInteger ModPow(const BigInteger& exponent, const BigInteger& modulus) const;

    // Exactly `length` bytes, big-endian and right-aligned with zero bytes in front (zero gives
    // `length` zero bytes); none when the value is negative or needs more than `length` bytes.
    std::optional<std::vector<std::uint8_t>> ToBigEndian(std::size_t length) const;

    friend std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b);
    friend bool operator==(const BigInteger& a, const BigInteger& b) { return (a <=> b) == 0; }

private:
    struct Value;
    explicit BigInteger(std::unique_ptr<Value> value);
    std::unique_ptr<Value> value_;
};

}  // namespace Quillfen::Boot::Platform
