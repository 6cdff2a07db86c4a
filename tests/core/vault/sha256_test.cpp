/*
 * Compares SHA-256 digests with published values and with each other. Messages go through both the
 * incremental Sha256Hasher and the one-shot sha256, and the lengths are chosen around the places
 * where a block fills up or the padding spills into another block.
 */
#include "core/vault/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "core/vault/hex.h"

namespace orbitnest::vault {
namespace {

// The message is a std::string so that a case can build a long one, such as a million letters. The
// digest is lower-case hex, compared as text.
struct DigestCase {
  const char* name;
  std::string message;
  const char* digest;
};

// FIPS 180-4 examples (NIST "SHA256.pdf", "SHA2_Additional.pdf") and the empty message.
const DigestCase kFipsCases[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"FourBlocks",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
     "mnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"MillionA", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Hasher, MatchesStandardExamples) {
  for (const auto& c : kFipsCases) {
    SCOPED_TRACE(c.name);
    Sha256Hasher hasher;
    hasher.update(c.message);
    EXPECT_EQ(hasher.finalize_hex(), c.digest);
    EXPECT_EQ(hex_encode(sha256(c.message)), c.digest);
  }
}

// Every split of a message must give the digest of the whole: chunk sizes around the 64-byte
// block and the 56-byte padding boundary are where buffering goes wrong.
TEST(Sha256Hasher, AnyChunkingGivesTheSameDigest) {
  // The second block has the same edge as the first: 119 is 64 + 55 and still ends within two
  // blocks, while 120 needs a third.
  for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string message(length, '\0');
    // The bytes run 7, 38, 69 and so on. As 31 is odd, the pattern repeats only after 256 bytes,
    // so a block that is swapped, lost or hashed twice changes the digest.
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i * 31 + 7);
    const std::string whole = hex_encode(sha256(message));
    for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 200u}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " chunk " << chunk);
      Sha256Hasher hasher;
      // For length 0 the loop does not run, which covers finalizing without any update. The last
      // piece may be shorter, as substr stops at the end: length 65 in chunks of 64 gives 64 and
      // 1.
      for (std::size_t at = 0; at < length; at += chunk)
        hasher.update(std::string_view(message).substr(at, chunk));
      EXPECT_EQ(hasher.finalize_hex(), whole);
    }
  }
}

TEST(Sha256Hasher, PaddingBoundaryLengthsMatchKnownDigests) {
  // 55 bytes fit one padded block, 56 need two.
  EXPECT_EQ(hex_encode(sha256(std::string(55, 'a'))),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // Padding adds one marker byte and an 8-byte length: 55 + 9 is exactly 64, 56 + 9 is 65.
  EXPECT_EQ(hex_encode(sha256(std::string(56, 'a'))),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  // The message fills its block exactly, so the padding takes up a whole block of its own.
  EXPECT_EQ(hex_encode(sha256(std::string(64, 'a'))),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

}  // namespace
}  // namespace orbitnest::vault
