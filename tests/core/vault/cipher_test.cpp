/*
 * Fixes the stored form of a secret: "v1:", a nonce, the ciphertext and a tag, in hex and split by
 * colons. Known answers pin the exact bytes, round trips cover fresh nonces, and the altered and
 * malformed texts must give no value instead of wrong plaintext. Most tests use a counting key,
 * and a fixed nonce where the output has to be repeatable.
 */
#include "core/vault/cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "core/vault/hex.h"

namespace orbitnest::vault {
namespace {

// Bytes count up from the given start, so sequence_key(3) is 3, 4, 5 and so on. Different starts
// give different keys.
MasterKey sequence_key(std::uint8_t first) {
  MasterKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

Nonce sequence_nonce() {
  Nonce nonce;
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0xa0 + i);
  return nonce;
}

// The literal is split after some escapes because a hex escape takes in every hex digit that
// follows: "\xaf" directly before "c" would be read as one longer escape.
const std::string kLongText =
    "correct horse battery staple \xe2\x80\x94 \xc3\xbc" "n" "\xc3\xaf" "c" "\xc3\xb6" "d" "\xc3\xa9"
    " and more than 32 bytes";

// Computed with an independent implementation of the construction. Stored vaults and backups
// depend on these exact bytes.
TEST(Cipher, KnownAnswers) {
  const MasterKey key = sequence_key(0);
  EXPECT_EQ(encrypt_secret_with_nonce(key, sequence_nonce(), kLongText),
            "v1:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf:"
            "1651318944d71d01e1bccc7e06ccf975db7dea59fbbf72272aa0478d01e0051b72cb781f9975231c9dd4cb75633ee1"
            "f6ba82f7e7a60977beb0fadf36abb8d8a01e58c5:"
            "81b15703f6ed40f253e5547086a382f8ceaae4a6dbb12ea36b9bfea4f3a611a9");
  // Empty text still gets a full tag; only the field between the colons is empty.
  EXPECT_EQ(encrypt_secret_with_nonce(key, sequence_nonce(), ""),
            "v1:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf::"
            "8406974b78e67a99ded0e1fe1725d7db2988b27f19d98ebcf9dacaa9324f407e");
}

TEST(Cipher, RoundTripsWithFreshNonces) {
  const MasterKey key = sequence_key(7);
  const std::string texts[] = {"", "p", kLongText, std::string(1000, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const auto first = encrypt_secret(key, text);
    const auto second = encrypt_secret(key, text);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // Equal texts under one key must differ when encrypted, because each call draws its own nonce.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(decrypt_secret(key, *first), text);
    EXPECT_EQ(decrypt_secret(key, *second), text);
    // Prefix, 16-byte nonce, colon, two digits per text byte, colon, 32-byte tag. For "p" that is
    // 3 + 32 + 1 + 2 + 1 + 64 = 103.
    EXPECT_EQ(first->size(), 3 + 32 + 1 + 2 * text.size() + 1 + 64);
  }
}

TEST(Cipher, EmptyTextHasEmptyMiddleField) {
  const auto encrypted = encrypt_secret(sequence_key(1), "");
  ASSERT_TRUE(encrypted.has_value());
  // Offset 35 is the end of the prefix and nonce, 3 + 32, so the two colons meet here.
  EXPECT_EQ(encrypted->substr(35, 2), "::");
  EXPECT_EQ(decrypt_secret(sequence_key(1), *encrypted), "");
}

TEST(Cipher, EveryAlteredDigitIsDetected) {
  const MasterKey key = sequence_key(3);
  const std::string good = encrypt_secret_with_nonce(key, sequence_nonce(), "secret!");
  ASSERT_EQ(decrypt_secret(key, good), "secret!");
  // Starts after "v1:" and skips the colons, so nonce, ciphertext and tag are covered. The new
  // digit differs from the old one in every case: '0' becomes '1', anything else becomes '0'.
  for (std::size_t i = 3; i < good.size(); ++i) {
    if (good[i] == ':') continue;
    std::string bad = good;
    bad[i] = good[i] == '0' ? '1' : '0';
    EXPECT_FALSE(decrypt_secret(key, bad).has_value()) << "digit " << i;
  }
}

TEST(Cipher, MalformedTextsAndOtherKeysGiveNothing) {
  const MasterKey key = sequence_key(3);
  const std::string good = encrypt_secret_with_nonce(key, sequence_nonce(), "secret!");
  // "secret!" has 7 bytes, so its field is 14 digits: the nonce fills 3 to 34, the middle 36 to
  // 49, and the tag starts at 51. The assertion below guards these offsets.
  const std::string nonce = good.substr(3, 32);
  const std::string middle = good.substr(36, 14);
  const std::string tag = good.substr(51);
  ASSERT_EQ("v1:" + nonce + ":" + middle + ":" + tag, good);

  struct Case {
    const char* name;
    std::string text;
  };
  // Each entry departs from the good text in its form, mostly by one field. Dropping two digits
  // removes a whole byte, so the 15-byte nonce and 31-byte tag fail on length, not on odd digits.
  const Case cases[] = {
      {"UpperCasePrefix", "V1:" + nonce + ":" + middle + ":" + tag},
      {"NoPrefix", nonce + ":" + middle + ":" + tag},
      {"TwoFields", "v1:" + nonce + ":" + middle + tag},
      {"FourthField", good + ":00"},
      {"Nonce15Bytes", "v1:" + nonce.substr(2) + ":" + middle + ":" + tag},
      {"Tag31Bytes", "v1:" + nonce + ":" + middle + ":" + tag.substr(2)},
      {"Tag33Bytes", good + "00"},
      {"OddMiddle", "v1:" + nonce + ":" + middle.substr(1) + ":" + tag},
      {"NotHex", "v1:" + nonce + ":" + middle.substr(0, 12) + "zz:" + tag},
      {"Empty", ""},
      {"OnlyPrefix", "v1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decrypt_secret(key, c.text).has_value());
  }
  EXPECT_FALSE(decrypt_secret(sequence_key(4), good).has_value());
}

TEST(Cipher, UpperCaseDigitsDecryptLikeLowerCase) {
  const MasterKey key = sequence_key(3);
  std::string upper = encrypt_secret_with_nonce(key, sequence_nonce(), "secret!");
  // Starts after the prefix, which has to stay lower-case: "V1:" is refused.
  for (std::size_t i = 3; i < upper.size(); ++i)
    if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  EXPECT_EQ(decrypt_secret(key, upper), "secret!");
}

TEST(Cipher, DecryptedBytesThatAreNotUtf8AreRefused) {
  const MasterKey key = sequence_key(9);
  // A correctly tagged ciphertext whose plaintext is no UTF-8 text.
  const std::string encrypted = encrypt_secret_with_nonce(key, sequence_nonce(), "\xff\xfe\x80");
  // Encryption accepts such bytes and the tag matches, so the refusal comes from the check on the
  // decrypted text.
  EXPECT_FALSE(decrypt_secret(key, encrypted).has_value());
}

TEST(Cipher, KeystreamIsItsOwnInverseAndSpansBlocks) {
  const MasterKey key = sequence_key(5);
  // 100 bytes is not a multiple of 16, 32 or 64, so a partly used last block is covered as well.
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  const Bytes once = keystream_xor(key, sequence_nonce(), data);
  EXPECT_NE(once, data);
  EXPECT_EQ(keystream_xor(key, sequence_nonce(), once), data);
  EXPECT_TRUE(keystream_xor(key, sequence_nonce(), Bytes{}).empty());
}

TEST(Cipher, EncryptionFailsWithoutRandomBytes) {
  // When no random bytes can be had, the call must report an error and not go on with a
  // predictable nonce.
  const RandomSource none{.use_getrandom = false, .device = ""};
  const auto encrypted = encrypt_secret(sequence_key(1), "secret", none);
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error().message(), "could not encrypt secret");
}

// Differences in the first byte, the last byte and the length must all be found; two empty inputs
// are equal.
TEST(ConstantTimeEqual, ComparesWholeContents) {
  EXPECT_TRUE(constant_time_equal(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
  EXPECT_FALSE(constant_time_equal(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
  EXPECT_FALSE(constant_time_equal(Bytes{0, 2, 3}, Bytes{1, 2, 3}));
  EXPECT_FALSE(constant_time_equal(Bytes{1, 2}, Bytes{1, 2, 3}));
  EXPECT_TRUE(constant_time_equal(Bytes{}, Bytes{}));
}

}  // namespace
}  // namespace orbitnest::vault
