#include "core/vault/sha256.h"

#include <cstring>

#include "core/vault/hex.h"

namespace orbitnest::vault {
namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Section 5.3.3: the initial hash value.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// One round of section 6.2.2 step 3. Instead of shifting the eight working variables along
// after every round, the caller passes them in rotated order, so a round only writes d and h.
[[gnu::always_inline]] inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                                         std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                                         std::uint32_t k_plus_w) {
  const std::uint32_t big_s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
  const std::uint32_t ch = g ^ (e & (f ^ g));  // (e & f) ^ (~e & g)
  const std::uint32_t t1 = h + big_s1 + ch + k_plus_w;
  const std::uint32_t big_s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
  const std::uint32_t maj = (a & b) | (c & (a | b));  // (a & b) ^ (a & c) ^ (b & c)
  d += t1;
  h = t1 + big_s0 + maj;
}

// Section 6.2.2: the hash computation for one or more 64-byte blocks.
void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    // Step 1: the message schedule, kept as its last 16 words: word t replaces word t - 16.
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(data + 4 * t);
    const auto next_word = [&w](int t) {
      const std::uint32_t w15 = w[(t + 1) & 15], w2 = w[(t + 14) & 15];
      const std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
      const std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
      return w[t & 15] += s0 + w[(t + 9) & 15] + s1;
    };
    // Step 2: the working variables.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Step 3: 64 rounds, eight at a time, after which the variables are back in their places.
    // The first 16 use the block's own words; the others extend the schedule as they go.
    const auto eight_rounds = [&](int t, auto word) {
      round(a, b, c, d, e, f, g, h, kRoundConstants[t] + word(t));
      round(h, a, b, c, d, e, f, g, kRoundConstants[t + 1] + word(t + 1));
      round(g, h, a, b, c, d, e, f, kRoundConstants[t + 2] + word(t + 2));
      round(f, g, h, a, b, c, d, e, kRoundConstants[t + 3] + word(t + 3));
      round(e, f, g, h, a, b, c, d, kRoundConstants[t + 4] + word(t + 4));
      round(d, e, f, g, h, a, b, c, kRoundConstants[t + 5] + word(t + 5));
      round(c, d, e, f, g, h, a, b, kRoundConstants[t + 6] + word(t + 6));
      round(b, c, d, e, f, g, h, a, kRoundConstants[t + 7] + word(t + 7));
    };
    const auto given_word = [&w](int t) { return w[t]; };
    eight_rounds(0, given_word);
    eight_rounds(8, given_word);
    for (int t = 16; t < 64; t += 8) eight_rounds(t, next_word);
    // Step 4: the intermediate hash value.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace

Sha256Hasher::Sha256Hasher() : state_(kInitialState), block_{} {}

void Sha256Hasher::update(ByteView bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  total_bytes_ += size;

  if (block_fill_ > 0) {
    const std::size_t take = std::min(size, block_.size() - block_fill_);
    std::memcpy(block_.data() + block_fill_, data, take);
    block_fill_ += take;
    data += take;
    size -= take;
    if (block_fill_ < block_.size()) return;
    compress(state_, block_.data(), 1);
    block_fill_ = 0;
  }
  // Whole blocks straight from the caller's buffer, without copying.
  const std::size_t whole = size / 64;
  if (whole > 0) {
    compress(state_, data, whole);
    data += whole * 64;
    size -= whole * 64;
  }
  if (size > 0) {
    std::memcpy(block_.data(), data, size);
    block_fill_ = size;
  }
}

Digest Sha256Hasher::finalize() {
  // Section 5.1.1: a one bit, zeros up to 56 bytes mod 64, then the length in bits as a
  // big-endian 64-bit number.
  const std::uint64_t bit_length = total_bytes_ * 8;
  block_[block_fill_++] = 0x80;
  if (block_fill_ > 56) {
    std::memset(block_.data() + block_fill_, 0, 64 - block_fill_);
    compress(state_, block_.data(), 1);
    block_fill_ = 0;
  }
  std::memset(block_.data() + block_fill_, 0, 56 - block_fill_);
  for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  compress(state_, block_.data(), 1);
  block_fill_ = 0;

  Digest digest;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

std::string Sha256Hasher::finalize_hex() { return hex_encode(finalize()); }

Digest sha256(ByteView bytes) {
  Sha256Hasher hasher;
  hasher.update(bytes);
  return hasher.finalize();
}

Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

}  // namespace orbitnest::vault
