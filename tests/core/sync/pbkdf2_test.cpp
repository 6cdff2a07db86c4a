/*
 * Checks pbkdf2_hmac_sha256 against known answers by comparing the hex form of its result with a
 * table of vectors, and pins down what a round count of zero does.
 */
#include "core/sync/pbkdf2.h"

#include <gtest/gtest.h>

#include "core/vault/hex.h"

namespace orbitnest::sync {
namespace {

// One known answer: key is the expected result as 64 lower-case hex digits, that is 32 bytes, and
// name only labels the trace of a failing row.
struct Case {
  const char* name;
  std::string_view password;
  std::string_view salt;
  std::uint32_t iterations;
  const char* key;
};

// Published PBKDF2-HMAC-SHA256 vectors: RFC 7914 section 11 (its first 32 bytes) and the
// widely used set that extends RFC 6070 to SHA-256.
const Case kVectors[] = {
    {"OneRound", "password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
    {"TwoRounds", "password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
    {"Rounds4096", "password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    {"LongInputs", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
    {"Rfc7914Passwd", "passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
    {"Rfc7914NaCl", "Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
};

TEST(Pbkdf2HmacSha256, MatchesPublishedVectors) {
  for (const auto& c : kVectors) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::hex_encode(pbkdf2_hmac_sha256(vault::as_bytes(c.password), vault::as_bytes(c.salt), c.iterations)),
              c.key);
  }
}

// Zero is accepted and not reported as an error: it must give the same key as one round, so
// callers that need a minimum count have to enforce it themselves.
TEST(Pbkdf2HmacSha256, ZeroIterationsCountAsOne) {
  EXPECT_EQ(pbkdf2_hmac_sha256(vault::as_bytes("password"), vault::as_bytes("salt"), 0),
            pbkdf2_hmac_sha256(vault::as_bytes("password"), vault::as_bytes("salt"), 1));
}

}  // namespace
}  // namespace orbitnest::sync
