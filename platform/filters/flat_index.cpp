/*
 * Hashes tokens and host names into 64-bit keys and builds the table that leads from a key to its
 * filter numbers. Building sorts the entries by key, gathers equal keys into one run, and enters
 * the runs first in a bit filter and then in the slots. A lookup asks the bit filter and probes
 * the slots only when the bit is set. Entries and lookups must use the same hash function, since
 * token hashes and host hashes are computed differently.
 */
#include "platform/filters/flat_index.h"

#include <algorithm>
#include <bit>

namespace orbitnest::filters {

std::uint64_t hash_text(const char* data, std::size_t size) {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < size; ++i) hash = token_hash_step(hash, static_cast<unsigned char>(data[i]));
  return token_hash_finish(hash, size);
}

std::uint64_t hash_lower(std::string_view text) {
  std::uint64_t hash = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    hash = token_hash_step(hash, byte);
  }
  return token_hash_finish(hash, text.size());
}

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t step_lower(std::uint64_t hash, char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  return (hash ^ byte) * kFnvPrime;
}

}  // namespace

std::uint64_t hash_host(std::string_view host) {
  std::uint64_t hash = kFnvOffset;
  for (std::size_t i = host.size(); i-- > 0;) hash = step_lower(hash, host[i]);
  return hash == 0 ? 1 : hash;
}

// One backward pass extends the same running hash as `hash_host` and stores it wherever a label
// starts. For "a.b.c" that gives "c", "b.c" and "a.b.c"; with a capacity of 2 the full host is the
// one left out.
std::size_t host_suffix_hashes(std::string_view host, std::uint64_t* hashes, std::size_t capacity) {
  std::size_t count = 0;
  std::uint64_t hash = kFnvOffset;
  for (std::size_t i = host.size(); i-- > 0 && count < capacity;) {
    hash = step_lower(hash, host[i]);
    if (i == 0 || host[i - 1] == '.') hashes[count++] = hash == 0 ? 1 : hash;
  }
  return count;
}

void FlatIndex::build(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  numbers_.clear();
  slots_.clear();
  presence_.clear();
  if (entries.empty()) return;
  std::vector<Slot> runs;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i;
    while (j < entries.size() && entries[j].first == entries[i].first) ++j;
    if (j - i == 1) {
      runs.push_back(Slot{entries[i].first, entries[i].second, 1});
    } else {
      runs.push_back(Slot{entries[i].first, static_cast<std::uint32_t>(numbers_.size()), static_cast<std::uint32_t>(j - i)});
      for (std::size_t k = i; k < j; ++k) numbers_.push_back(entries[k].second);
    }
    i = j;
  }
  numbers_.shrink_to_fit();
  std::size_t presence_bits = std::bit_ceil(std::max<std::size_t>(64, runs.size() * 8));
  presence_.assign(presence_bits / 64, 0);
  presence_mask_ = presence_bits - 1;
  for (const Slot& run : runs) {
    std::uint64_t bit = presence_bit_of(run.key) & presence_mask_;
    presence_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  // At most three quarters of the slots fill: 12 keys ask for 16 slots and get 16, 13 ask for 17
  // and get 32. The empty slots left over are what ends the probing here and in `find`.
  std::size_t capacity = std::bit_ceil(std::max<std::size_t>(8, runs.size() + runs.size() / 3));
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (const Slot& run : runs) {
    std::uint64_t at = slot_of(run.key) & mask_;
    while (slots_[at].key != 0) at = (at + 1) & mask_;
    slots_[at] = run;
  }
}

std::span<const std::uint32_t> FlatIndex::find(std::uint64_t key) const {
  if (slots_.empty() || !maybe_present(key)) return {};
  for (std::uint64_t at = slot_of(key) & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.key == key) {
      // This span points into the slot itself, so it must not outlive the index or a rebuild.
      if (slot.count == 1) return {&slot.begin, 1};
      return {numbers_.data() + slot.begin, slot.count};
    }
    if (slot.key == 0) return {};
  }
}

std::size_t FlatIndex::memory_bytes() const {
  return slots_.capacity() * sizeof(Slot) + numbers_.capacity() * sizeof(std::uint32_t) +
         presence_.capacity() * sizeof(std::uint64_t);
}

}  // namespace orbitnest::filters
