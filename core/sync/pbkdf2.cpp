#include "core/sync/pbkdf2.h"

#include "core/vault/hmac.h"

namespace orbitnest::sync {

vault::MasterKey pbkdf2_hmac_sha256(vault::ByteView password, vault::ByteView salt,
                                    std::uint32_t iterations) {
  // U1 = PRF(P, S || INT(1)); Uc = PRF(P, Uc-1); T = U1 ^ U2 ^ ... ^ Uc.
  vault::Bytes first(salt.begin(), salt.end());
  first.insert(first.end(), {0, 0, 0, 1});
  const vault::HmacSha256Key prf(password);
  vault::Digest u = prf.mac(first);
  vault::MasterKey t = u;
  for (std::uint32_t round = 1; round < iterations; ++round) {
    u = prf.mac(u);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
  }
  return t;
}

}  // namespace orbitnest::sync
