/*
 * Checks an unsigned big-endian view of BigInteger: bytes go in through FromUnsignedBigEndian and
 * come back from ToBigEndian at a width the caller chooses. Values are compared through their
 * bytes, sign or order, and an empty byte list stands for zero throughout.
 */
#include "platform/core/big_integer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/failure.h"

using Quillfen::Boot::Platform::BigInteger;
using Quillfen::Boot::Platform::InvalidArgumentFailure;
using Bytes = std::vector<std::uint8_t>;

namespace {

BigInteger From(const Bytes& bytes) {
    return BigInteger::FromUnsignedBigEndian(bytes);
}

TEST(BigInteger, BytesAreUnsignedBigEndian) {
    // A high top bit does not make the value negative.
    BigInteger value = From({0xff, 0x01});
    EXPECT_EQ(value.Sign(), 1);
    EXPECT_EQ(value.ToBigEndian(2), (Bytes{0xff, 0x01}));
    EXPECT_EQ(value.ToBigEndian(4), (Bytes{0, 0, 0xff, 0x01}));
    EXPECT_EQ(value.ToBigEndian(1), std::nullopt);  // does not fit
    EXPECT_EQ(From({0, 0, 0xff, 0x01}), value);     // leading zeros carry nothing

    EXPECT_EQ(From({}).Sign(), 0);
    EXPECT_EQ(BigInteger().ToBigEndian(3), (Bytes{0, 0, 0}));
    EXPECT_EQ(BigInteger().ToBigEndian(0), (Bytes{}));
}

TEST(BigInteger, ComparesByValue) {
    EXPECT_LT(From({0x7f}), From({0x80}));
    // The order isn't bytewise: 0x01 is below 0xff as a first byte, yet 256 is greater than 255.
    EXPECT_GT(From({0x01, 0x00}), From({0xff}));
    EXPECT_EQ(From({0x05}), From({0x00, 0x05}));
}

// In bytes, the modulus 0x01f1 is 256 + 241 = 497 and the result 0x01bd is 256 + 189 = 445. A zero
// modulus is refused.
TEST(BigInteger, ModPow) {
    // 4^13 mod 497 = 445; anything to the power 0 is 1.
    EXPECT_EQ(From({4}).ModPow(From({13}), From({0x01, 0xf1})).ToBigEndian(2), (Bytes{0x01, 0xbd}));
    EXPECT_EQ(From({7}).ModPow(From({}), From({10})).ToBigEndian(1), (Bytes{1}));
    EXPECT_THROW(From({7}).ModPow(From({1}), From({})), InvalidArgumentFailure);
}

TEST(BigInteger, CopiesAreIndependent) {
    BigInteger a = From({1, 2, 3});
    BigInteger b = a;
    a = From({9});
    EXPECT_EQ(b.ToBigEndian(3), (Bytes{1, 2, 3}));
    BigInteger moved = std::move(b);
    EXPECT_EQ(moved.ToBigEndian(3), (Bytes{1, 2, 3}));
}

}  // namespace
