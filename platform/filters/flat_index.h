#pragma once

// An immutable multimap from 64-bit keys to filter numbers: open addressing over one array of
// slots, each pointing at a run of one shared array of numbers. A lookup touches one or two
// cache lines. Internal to the filter engine.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace orbitnest::filters {

// Token hashes are built a byte at a time with a rotate and exclusive-or, which keeps no
// multiplication in the loop, and finished with one thorough mix, so that the address scan can
// hash a token while it finds its end.
inline std::uint64_t token_hash_step(std::uint64_t hash, unsigned char byte) { return std::rotl(hash, 7) ^ byte; }
// Keys are never 0 (0 marks an empty slot).
inline std::uint64_t token_hash_finish(std::uint64_t hash, std::size_t size) {
  // MurmurHash3's finalizer.
  hash ^= size;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash == 0 ? 1 : hash;
}

std::uint64_t hash_text(const char* data, std::size_t size);
// The hash of the text with ASCII letters in lower case, without copying it.
std::uint64_t hash_lower(std::string_view text);
// Host names and site names hash from their end, so that one backward pass over a host
// yields the hashes of all its parents (see `host_suffix_hashes`). ASCII case is ignored.
std::uint64_t hash_host(std::string_view host);
// hash_host of the host and of each parent ("a.b.c", "b.c", "c"), shortest first; at most
// `capacity` of them. Returns how many were written.
std::size_t host_suffix_hashes(std::string_view host, std::uint64_t* hashes, std::size_t capacity);

class FlatIndex {
 public:
  // Entries may repeat keys; the numbers of one key keep their order.
  void build(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries);
  std::span<const std::uint32_t> find(std::uint64_t key) const;
  // Starts loading the slot of a key that may be present, so that lookups of many keys in a
  // row wait for memory together rather than one after another.
  void prefetch(std::uint64_t key) const {
    if (slots_.empty() || !maybe_present(key)) return;
    __builtin_prefetch(&slots_[slot_of(key) & mask_]);
  }
  bool empty() const { return slots_.empty(); }
  std::size_t memory_bytes() const;

 private:
  struct Slot {
    std::uint64_t key = 0;
    // Where the key's numbers start in `numbers_`; a key with a single number holds the
    // number itself here, which spares a lookup one memory access.
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
  };

  // Spreads FNV's weak low bits before they pick a slot.
  static std::uint64_t slot_of(std::uint64_t key) { return (key ^ (key >> 29)) * 0xbf58476d1ce4e5b9ull >> 7; }
  static std::uint64_t presence_bit_of(std::uint64_t key) { return key >> 20; }
  bool maybe_present(std::uint64_t key) const {
    std::uint64_t bit = presence_bit_of(key) & presence_mask_;
    return (presence_[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
  }

  // One bit per hash of the keys present, so that most absent keys are turned away without
  // touching the larger slot array.
  std::vector<std::uint64_t> presence_;
  std::uint64_t presence_mask_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> numbers_;
  std::uint64_t mask_ = 0;
};

}  // namespace orbitnest::filters
