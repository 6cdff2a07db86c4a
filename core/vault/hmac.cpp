#include "core/vault/hmac.h"

#include "core/vault/sha256.h"

namespace orbitnest::vault {

// RFC 2104 section 2: H(K XOR opad, H(K XOR ipad, text)).
Digest hmac_sha256(ByteView key, ByteView message) {
  std::array<std::uint8_t, 64> block_key{};
  if (key.size() > block_key.size()) {
    const Digest hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), block_key.begin());
  } else {
    std::copy(key.begin(), key.end(), block_key.begin());
  }

  std::array<std::uint8_t, 64> pad;
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block_key[i] ^ 0x36;
  Sha256Hasher inner;
  inner.update(pad);
  inner.update(message);
  const Digest inner_digest = inner.finalize();

  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block_key[i] ^ 0x5c;
  Sha256Hasher outer;
  outer.update(pad);
  outer.update(inner_digest);
  return outer.finalize();
}

}  // namespace orbitnest::vault
