#pragma once

// An immutable multimap from 64-bit keys to filter numbers: open addressing over one array of
// slots, each pointing at a run of one shared array of numbers. A lookup touches one or two
// cache lines. Internal to the filter engine.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace orbitnest::filters {

// Keys are never 0 (0 marks an empty slot).
std::uint64_t hash_text(const char* data, std::size_t size);

class FlatIndex {
 public:
  // Entries may repeat keys; the numbers of one key keep their order.
  void build(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries);
  std::span<const std::uint32_t> find(std::uint64_t key) const;
  bool empty() const { return numbers_.empty(); }
  std::size_t memory_bytes() const;

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
  };
  // One bit per hash of the keys present, so that most absent keys are turned away without
  // touching the larger slot array.
  std::vector<std::uint64_t> presence_;
  std::uint64_t presence_mask_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> numbers_;
  std::uint64_t mask_ = 0;
};

}  // namespace orbitnest::filters
