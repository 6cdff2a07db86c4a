/*
 * Compares HMAC-SHA-256 with the published RFC 4231 results and with one fixed value at the block
 * boundary. The table covers keys shorter than a 64-byte block and keys longer than one, which are
 * hashed first.
 */
#include "core/vault/hmac.h"

#include <gtest/gtest.h>

#include <string>

#include "core/vault/hex.h"

namespace orbitnest::vault {
namespace {

Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct HmacCase {
  const char* name;
  Bytes key;
  Bytes data;
  const char* mac;  // a prefix of the full tag for the truncation case
};

// RFC 4231 section 4, the HMAC-SHA-256 results of test cases 1 to 7.
const HmacCase kRfc4231[] = {
    {"Case1", repeat(0x0b, 20), text("Hi There"),
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"Case2ShortKey", text("Jefe"), text("what do ya want for nothing?"),
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"Case3", repeat(0xaa, 20), repeat(0xdd, 50),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"Case4", Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
     repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"Case5Truncated", repeat(0x0c, 20), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
    {"Case6LongKey", repeat(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"),
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"Case7LongKeyLongData", repeat(0xaa, 131),
     text("This is a test using a larger than block-size key and a larger than block-size data. "
          "The key needs to be hashed before being used by the HMAC algorithm."),
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

TEST(HmacSha256, MatchesRfc4231) {
  for (const auto& c : kRfc4231) {
    SCOPED_TRACE(c.name);
    // Comparing by prefix lets the truncated case share the loop: it lists 32 digits, while the
    // full tag has 64. The other entries give 64 digits, so for them this is a full comparison.
    EXPECT_TRUE(hex_encode(hmac_sha256(c.key, c.data)).starts_with(c.mac));
  }
}

TEST(HmacSha256, KeyOfExactlyOneBlockIsNotHashed) {
  // A 64-byte key is used as it stands; hashing it would give the digest of the hashed key.
  const Bytes key = repeat(0x42, 64);
  const Digest hashed = hmac_sha256(key, text("m"));
  // One byte more crosses the limit, so this key is hashed before use. The fixed value below then
  // pins the 64-byte result itself, which the inequality alone would not.
  const Bytes longer = repeat(0x42, 65);
  EXPECT_NE(hashed, hmac_sha256(longer, text("m")));
  EXPECT_EQ(hex_encode(hashed), "f1ae914dca1c21736c12bd901f5567e77ffeaa748cc053d7db96f4a75fc5c7d2");
}

}  // namespace
}  // namespace orbitnest::vault
