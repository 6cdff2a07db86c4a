#pragma once

// The distinct tokens of one address, in the order first seen, with a membership test:
// addresses often repeat tokens ("js", "min", "2f"), and each distinct one is looked up once.
// An open-addressing table sized from the address up front, on the stack for the usual
// address and on the heap for a long one, so that a check rarely allocates or rehashes.
// Internal to the filter engine.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbitnest::filters {

class TokenSet {
 public:
  // Sized for about `expected` distinct tokens; more still fit, at the price of a rehash.
  explicit TokenSet(std::size_t expected = 0) {
    std::size_t capacity = std::bit_ceil(std::max<std::size_t>(kMinSlots, expected * 2));
    if (capacity <= inline_slots_.size()) {
      slots_ = inline_slots_.data();
      std::fill_n(slots_, capacity, 0);
    } else {
      heap_slots_.assign(capacity, 0);
      slots_ = heap_slots_.data();
    }
    mask_ = capacity - 1;
  }
  TokenSet(const TokenSet&) = delete;
  TokenSet& operator=(const TokenSet&) = delete;

  // `token` is never 0.
  void insert(std::uint64_t token) {
    std::size_t at = spread(token) & mask_;
    for (; slots_[at] != 0; at = (at + 1) & mask_)
      if (slots_[at] == token) return;
    slots_[at] = token;
    if (count_ < inline_order_.size())
      inline_order_[count_] = token;
    else
      extra_order_.push_back(token);
    ++count_;
    if (count_ * 2 > mask_) grow();
  }

  bool contains(std::uint64_t token) const {
    for (std::size_t at = spread(token) & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == token) return true;
      if (slots_[at] == 0) return false;
    }
  }

  std::size_t size() const { return count_; }
  std::uint64_t operator[](std::size_t i) const {
    return i < inline_order_.size() ? inline_order_[i] : extra_order_[i - inline_order_.size()];
  }

 private:
  static constexpr std::size_t kMinSlots = 32;

  static std::size_t spread(std::uint64_t token) { return static_cast<std::size_t>(token ^ (token >> 32)); }

  void grow() {
    std::vector<std::uint64_t> bigger((mask_ + 1) * 2, 0);
    std::size_t mask = bigger.size() - 1;
    for (std::size_t i = 0; i <= mask_; ++i) {
      std::uint64_t token = slots_[i];
      if (token == 0) continue;
      std::size_t at = spread(token) & mask;
      while (bigger[at] != 0) at = (at + 1) & mask;
      bigger[at] = token;
    }
    heap_slots_ = std::move(bigger);
    slots_ = heap_slots_.data();
    mask_ = mask;
  }

  std::array<std::uint64_t, 256> inline_slots_;
  std::vector<std::uint64_t> heap_slots_;
  std::uint64_t* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::array<std::uint64_t, 64> inline_order_;
  std::vector<std::uint64_t> extra_order_;
  std::size_t count_ = 0;
};

}  // namespace orbitnest::filters
