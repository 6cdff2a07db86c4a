#pragma once

#include <cstddef>
#include <cstdint>

namespace orbitnest::mac {

// A browser window's key in the window registry: an unsigned machine word, 8 bytes wide so an
// action target's 8-byte instance variable holds it. Ids start at 1; 0 names no window.
using WindowId = std::size_t;
static_assert(sizeof(WindowId) == 8);

// The tab id that names a window's peek browser: all 64 bits set.
inline constexpr std::uint64_t kPeekTabId = ~std::uint64_t{0};
// Native popup windows take tab ids from here upward; ordinary tabs stay below.
inline constexpr std::uint64_t kFirstPopupTabId = std::uint64_t{1} << 60;

}  // namespace orbitnest::mac
