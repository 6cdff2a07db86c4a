#pragma once

// The secret cipher: encrypt-then-MAC built from HMAC-SHA-256 alone. Stored vault passwords and
// encrypted backups use it, so its text form must stay readable forever:
//
//   "v1:" hex(nonce, 16 bytes) ":" hex(ciphertext, as long as the text) ":" hex(tag, 32 bytes)
//
// The encryption key is HMAC(master key, "obvault:enc"); keystream block i is HMAC(encryption
// key, nonce || i as big-endian u32); the tag is HMAC(HMAC(master key, "obvault:mac"),
// nonce || ciphertext). Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/vault/bytes.h"
#include "core/vault/random.h"
#include "platform/base/result.h"

namespace orbitnest::vault {

using Nonce = std::array<std::uint8_t, 16>;

// The data XOR the keystream of (key, nonce): encrypts and decrypts.
Bytes keystream_xor(const MasterKey& key, const Nonce& nonce, ByteView data);

// The encrypted text of a secret under a fresh random nonce. Fails only when the operating
// system gives no random bytes.
Result<std::string> encrypt_secret(const MasterKey& key, std::string_view text,
                                   const RandomSource& random = {});
// The same with a given nonce. A nonce must never be used twice with one key; this exists for
// fixed test vectors.
std::string encrypt_secret_with_nonce(const MasterKey& key, const Nonce& nonce, std::string_view text);

// The secret, or none when the text is malformed, was made under another key or was altered.
// Nothing is decrypted before the tag has been checked.
std::optional<std::string> decrypt_secret(const MasterKey& key, std::string_view encrypted);

// Whether two byte strings are equal, in time that depends only on their lengths.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace orbitnest::vault
