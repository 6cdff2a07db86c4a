/*
 * Splits HMAC into a keyed part done once and a part done per message. The constructor feeds one
 * full padded block into each hasher, and mac() carries on from copies of those two states.
 */
#include "core/vault/hmac.h"

namespace orbitnest::vault {

// RFC 2104 section 2: H(K XOR opad, H(K XOR ipad, text)).
HmacSha256Key::HmacSha256Key(ByteView key) {
  // Starts as zeros, because a shorter key must be zero-padded to the block size.
  std::array<std::uint8_t, 64> block_key{};
  if (key.size() > block_key.size()) {
    const Digest hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), block_key.begin());
  } else {
    std::copy(key.begin(), key.end(), block_key.begin());
  }
  std::array<std::uint8_t, 64> pad;
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block_key[i] ^ 0x36;
  inner_.update(pad);
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block_key[i] ^ 0x5c;
  outer_.update(pad);
}

Digest HmacSha256Key::mac(ByteView message) const {
  // A copy, since finalize() spends a hasher and the stored state must stay reusable.
  Sha256Hasher inner = inner_;
  inner.update(message);
  const Digest inner_digest = inner.finalize();
  Sha256Hasher outer = outer_;
  outer.update(inner_digest);
  return outer.finalize();
}

Digest hmac_sha256(ByteView key, ByteView message) { return HmacSha256Key(key).mac(message); }

}  // namespace orbitnest::vault
