#pragma once

// The distinct tokens of one address, in the order first seen, with a membership test:
// addresses often repeat tokens ("js", "min", "2f"), and each distinct one is looked up once.
// The few tokens of a typical address are kept on the stack and searched in a line; a long
// address gets a hash table. Internal to the filter engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbitnest::filters {

class TokenSet {
 public:
  // `token` is never 0.
  void insert(std::uint64_t token) {
    if (contains(token)) return;
    if (count_ < inline_tokens_.size()) {
      inline_tokens_[count_++] = token;
      return;
    }
    if (slots_.empty()) {
      slots_.assign(256, 0);
      for (std::uint64_t earlier : inline_tokens_) place(earlier);
    } else if ((count_ + 1) * 2 > slots_.size()) {
      std::vector<std::uint64_t> old = std::move(slots_);
      slots_.assign(old.size() * 2, 0);
      for (std::uint64_t earlier : old)
        if (earlier != 0) place(earlier);
    }
    place(token);
    extra_tokens_.push_back(token);
    ++count_;
  }

  bool contains(std::uint64_t token) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < count_; ++i)
        if (inline_tokens_[i] == token) return true;
      return false;
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = spread(token) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == token) return true;
      if (slots_[at] == 0) return false;
    }
  }

  std::size_t size() const { return count_; }
  std::uint64_t operator[](std::size_t i) const {
    return i < inline_tokens_.size() ? inline_tokens_[i] : extra_tokens_[i - inline_tokens_.size()];
  }

 private:
  static std::size_t spread(std::uint64_t token) { return static_cast<std::size_t>(token ^ (token >> 32)); }

  void place(std::uint64_t token) {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = spread(token) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = token;
  }

  std::array<std::uint64_t, 24> inline_tokens_;
  std::vector<std::uint64_t> extra_tokens_;
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace orbitnest::filters
