#pragma once

// SHA-256 (FIPS 180-4), fed incrementally so large files can be hashed in chunks.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/vault/bytes.h"

namespace orbitnest::vault {

// The running state of one SHA-256 computation. A value owned by one caller; any thread.
class Sha256Hasher {
 public:
  Sha256Hasher();

  void update(ByteView bytes);
  void update(std::string_view text) { update(as_bytes(text)); }

  // Pads, appends the bit length and gives the digest. The hasher is spent afterwards: start a
  // new one for the next message.
  Digest finalize();
  // The digest as 64 lower-case hexadecimal characters.
  std::string finalize_hex();

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_;
  std::size_t block_fill_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// The digest of one whole message.
Digest sha256(ByteView bytes);
Digest sha256(std::string_view text);

}  // namespace orbitnest::vault
