#pragma once

#include <cstdint>

#include "core/vault/bytes.h"

namespace orbitnest::sync {

// PBKDF2 (RFC 8018 section 5.2) with HMAC-SHA-256, one 32-byte block. An iteration count of 0
// counts as 1.
vault::MasterKey pbkdf2_hmac_sha256(vault::ByteView password, vault::ByteView salt,
                                    std::uint32_t iterations);

}  // namespace orbitnest::sync
