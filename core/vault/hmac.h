#pragma once

#include "core/vault/bytes.h"
#include "core/vault/sha256.h"

namespace orbitnest::vault {

// HMAC (RFC 2104) over SHA-256 with its 64-byte block; a key longer than a block is hashed first.
Digest hmac_sha256(ByteView key, ByteView message);

// One key used for many messages: both padded key blocks are hashed once, which halves the work
// for short messages (key derivation runs tens of thousands of them).
class HmacSha256Key {
 public:
  explicit HmacSha256Key(ByteView key);
  Digest mac(ByteView message) const;

 private:
  Sha256Hasher inner_;
  Sha256Hasher outer_;
};

}  // namespace orbitnest::vault
