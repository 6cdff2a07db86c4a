/*
 * Trims Unicode white space from both ends of UTF-8 text without copying it. trim_white_space
 * walks forward one code point at a time, then backward, and both directions rely on
 * white_space_at to decode and judge a single position. Bytes that do not decode to white space
 * end the walk and stay in the result.
 */
#include "core/privacy/white_space.h"

#include <cstddef>
#include <cstdint>

namespace orbitnest::privacy {
namespace {

bool is_white_space_code_point(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space code point starting at `at`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return is_white_space_code_point(lead) ? 1 : 0;
  std::size_t length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  std::uint32_t c = length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3Fu);
  }
  return is_white_space_code_point(c) ? length : 0;
}

// Start of the code point that ends just before `end`.
std::size_t code_point_start_before(std::string_view text, std::size_t end) {
  // `end` must be above 0. The walk passes at most three continuation bytes, since a UTF-8 code
  // point has no more than four bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
    --start;
  return start;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = code_point_start_before(text, end);
    // A space followed by a stray 0x80 gives length 1 against a span of 2, so trimming stops;
    // `start < begin` catches a step back into the part already trimmed.
    if (start < begin || white_space_at(text, start) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace orbitnest::privacy
