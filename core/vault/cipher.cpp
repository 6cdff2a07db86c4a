/*
 * Turns secrets into printable encrypted text and back, using HMAC-SHA-256 both as keystream
 * generator and as authenticator. Encryption XORs the text with the keystream, then computes a tag
 * over nonce and ciphertext. Decryption takes the text apart, recomputes that tag and only then
 * applies the same XOR again. Both directions share keystream_xor and compute_tag, so a change to
 * either makes existing encrypted text unreadable.
 */
#include "core/vault/cipher.h"

#include <algorithm>

#include "core/vault/hex.h"
#include "core/vault/hmac.h"
#include "platform/base/text.h"

namespace orbitnest::vault {
namespace {

constexpr std::string_view kPrefix = "v1:";

// Different labels give unrelated keys from one master key, so the keystream and the tag never
// share a key.
Digest derive_key(const MasterKey& key, std::string_view label) {
  return hmac_sha256(key, as_bytes(label));
}

Digest compute_tag(const MasterKey& key, ByteView nonce, ByteView ciphertext) {
  const Digest mac_key = derive_key(key, "obvault:mac");
  Bytes message;
  // The nonce has a fixed length of 16 bytes, so the joined message can be split in only one way.
  message.reserve(nonce.size() + ciphertext.size());
  message.insert(message.end(), nonce.begin(), nonce.end());
  message.insert(message.end(), ciphertext.begin(), ciphertext.end());
  return hmac_sha256(mac_key, message);
}

}  // namespace

Bytes keystream_xor(const MasterKey& key, const Nonce& nonce, ByteView data) {
  const HmacSha256Key enc_key(derive_key(key, "obvault:enc"));
  Bytes out(data.begin(), data.end());
  std::array<std::uint8_t, 20> block_input{};
  std::copy(nonce.begin(), nonce.end(), block_input.begin());
  // Each pass covers up to 32 bytes: 70 bytes take counters 0, 1 and 2 and use 32, 32 and 6 bytes
  // of their blocks. Empty data gives empty output.
  for (std::size_t offset = 0, counter = 0; offset < out.size(); offset += 32, ++counter) {
    // The counter fills the last four bytes, highest first, which allows 2^32 different blocks
    // under one nonce.
    block_input[16] = static_cast<std::uint8_t>(counter >> 24);
    block_input[17] = static_cast<std::uint8_t>(counter >> 16);
    block_input[18] = static_cast<std::uint8_t>(counter >> 8);
    block_input[19] = static_cast<std::uint8_t>(counter);
    const Digest block = enc_key.mac(block_input);
    const std::size_t n = std::min<std::size_t>(32, out.size() - offset);
    for (std::size_t j = 0; j < n; ++j) out[offset + j] ^= block[j];
  }
  return out;
}

Result<std::string> encrypt_secret(const MasterKey& key, std::string_view text, const RandomSource& random) {
  Nonce nonce;
  if (auto filled = fill_random(nonce, random); !filled.has_value())
    return std::move(filled).error().context("could not encrypt secret");
  return encrypt_secret_with_nonce(key, nonce, text);
}

std::string encrypt_secret_with_nonce(const MasterKey& key, const Nonce& nonce, std::string_view text) {
  const Bytes ciphertext = keystream_xor(key, nonce, as_bytes(text));
  const Digest tag = compute_tag(key, nonce, ciphertext);
  // Hex doubles each length, so a five-byte secret gives 3 + 32 + 1 + 10 + 1 + 64 = 111
  // characters.
  std::string out(kPrefix);
  out += hex_encode(nonce);
  out += ':';
  out += hex_encode(ciphertext);
  out += ':';
  out += hex_encode(tag);
  return out;
}

std::optional<std::string> decrypt_secret(const MasterKey& key, std::string_view encrypted) {
  if (!encrypted.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = encrypted.substr(kPrefix.size());
  const std::size_t first = rest.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;

  const auto nonce = hex_decode(rest.substr(0, first));
  const auto ciphertext = hex_decode(rest.substr(first + 1, second - first - 1));
  // Anything after the second separator is the tag, so a further ":" makes it undecodable.
  const auto tag = hex_decode(rest.substr(second + 1));
  if (!nonce || !ciphertext || !tag) return std::nullopt;
  // The nonce is copied into a 16-byte array below, so a longer one must be turned away here.
  if (nonce->size() != 16 || tag->size() != 32) return std::nullopt;

  const Digest expected = compute_tag(key, *nonce, *ciphertext);
  if (!constant_time_equal(expected, *tag)) return std::nullopt;

  Nonce nonce_array;
  std::copy(nonce->begin(), nonce->end(), nonce_array.begin());
  const Bytes plain = keystream_xor(key, nonce_array, *ciphertext);
  std::string secret(plain.begin(), plain.end());
  // A correct tag proves only that the bytes are unchanged, so text that is not UTF-8 is still
  // refused.
  if (!text::is_valid_utf8(secret)) return std::nullopt;
  return secret;
}

bool constant_time_equal(ByteView a, ByteView b) {
  // Besides answering early, this keeps b[i] within range in the loop.
  if (a.size() != b.size()) return false;
  // Every byte is compared; the differences are gathered without branching on them.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace orbitnest::vault
