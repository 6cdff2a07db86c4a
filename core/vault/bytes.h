#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orbitnest::vault {

using Bytes = std::vector<std::uint8_t>;
// A SHA-256 or HMAC-SHA-256 result.
using Digest = std::array<std::uint8_t, 32>;
// The key every stored password is encrypted under (and a backup's derived key).
using MasterKey = std::array<std::uint8_t, 32>;

using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, as the hashing and cipher functions take them.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orbitnest::vault
