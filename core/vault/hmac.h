#pragma once

#include "core/vault/bytes.h"

namespace orbitnest::vault {

// HMAC (RFC 2104) over SHA-256 with its 64-byte block; a key longer than a block is hashed first.
Digest hmac_sha256(ByteView key, ByteView message);

}  // namespace orbitnest::vault
