#include "platform/core/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/failure.h"

using namespace Quillfen::Boot::Platform;

namespace {

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(LowerHex(Sha256(std::string_view())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(LowerHex(Sha256(std::string_view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesHashLikeTheWhole) {
    std::string data;
    for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 31 + 7);
    Sha256Hasher hasher;
    // Uneven pieces, an empty one among them, crossing the 64-byte block boundaries.
    std::size_t offset = 0, piece = 0;
    while (offset < data.size()) {
        std::size_t length = std::min<std::size_t>(piece++ % 97, data.size() - offset);
        hasher.Update(std::string_view(data).substr(offset, length));
        offset += length;
    }
    EXPECT_EQ(hasher.Final(), Sha256(data));
}

TEST(Sha256, FinishedHasherRefusesMore) {
    Sha256Hasher hasher;
    hasher.Update(std::string_view("abc"));
    hasher.Final();
    EXPECT_THROW(hasher.Update(std::string_view("d")), InvalidOperationFailure);
    EXPECT_THROW(hasher.Final(), InvalidOperationFailure);
}

}  // namespace
