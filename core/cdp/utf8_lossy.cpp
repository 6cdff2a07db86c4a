/*
 * Repairs text in two independent ways so that strict readers accept it: utf8_lossy works on raw
 * bytes, replace_lone_surrogate_escapes on the escapes written inside JSON text. Both make one
 * pass from left to right, copy valid parts unchanged and put U+FFFD in place of broken ones.
 */
#include "core/cdp/utf8_lossy.h"

#include <algorithm>
#include <cstdint>

namespace orbitnest::cdp {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte_at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < n) {
    const std::uint8_t lead = byte_at(i);
    if (lead < 0x80) {
      // Replies are mostly ASCII: copy whole runs at once.
      std::size_t end = i + 1;
      while (end < n && byte_at(end) < 0x80)
        ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    std::size_t needed = 0;
    // These bounds apply to the second byte only. They refuse overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4); later bytes take the full 80 to
    // BF.
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0)
        lower = 0xA0;
      if (lead == 0xED)
        upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0)
        lower = 0x90;
      if (lead == 0xF4)
        upper = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence, so it is
      // replaced alone.
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const std::uint8_t b = byte_at(j);
      const std::uint8_t lo = k == 0 ? lower : 0x80;
      const std::uint8_t hi = k == 0 ? upper : 0xBF;
      // The offending byte is not consumed: `j` stays on it and the outer loop reads it again as a
      // lead. E2 82 41 thus gives one U+FFFD followed by "A".
      if (b < lo || b > hi) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  // The length test comes first, so `at` may lie at or past the end, as it can when the caller
  // looks for the second half of a pair.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
    return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  std::size_t i = 0;
  while (i < json_text.size()) {
    if (json_text[i] != '\\') {
      out.push_back(json_text[i++]);
      continue;
    }
    const int unit = escaped_unit(json_text, i);
    if (unit < 0) {
      // Any other escape: copy it whole, so "\\" never starts a false "\u".
      out.append(json_text.substr(i, std::min<std::size_t>(2, json_text.size() - i)));
      i += 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(json_text, i + 6))) {
      out.append(json_text.substr(i, 12));
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // Only this escape is replaced; whatever follows is examined afresh and may itself start a
      // valid pair.
      out.append("\\uFFFD");
      i += 6;
    } else {
      out.append(json_text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

}  // namespace orbitnest::cdp
