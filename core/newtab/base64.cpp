/*
 * Converts bytes to base64 and back. Encoding takes three bytes at a time as one 24-bit group and
 * writes four characters, with padding for a short last group. Decoding first drops white space,
 * then turns each four characters back into one to three bytes, and gives up at the first invalid
 * group.
 */
#include <array>

#include "core/newtab/newtab.h"

namespace orbitnest::newtab {
namespace {

// A character's position is its 6-bit value, so the order must agree with sextet().
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The web platform's ASCII white space; a vertical tab is not among it.
bool is_skipped_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The 6-bit value of a base64 character, or -1. "-" and "_" are the URL-safe spellings of
// 62 and 63, accepted so that URL-safe text decodes too.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 3 bytes need 4 characters, 4 bytes need 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast through uint8_t stops a negative char from spreading sign bits over the group.
    // "Man" is 77, 97, 110, which splits into 19, 22, 5, 46 and gives "TWFu".
    const std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                                std::uint32_t(std::uint8_t(bytes[i + 2]));
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills two characters, the second padded with zero bits: "M" gives 19 and 16, so
  // "TQ==".
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += "==";
  } else if (rest == 2) {
    // Two bytes fill three characters: "Ma" gives 19, 22 and 4, so "TWE=".
    const std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!is_skipped_space(c)) compact += c;
  }
  std::vector<std::uint8_t> out;
  // Empty or all-blank input is a valid encoding of no bytes, not a failure.
  if (compact.empty()) return out;
  if (compact.size() % 4 != 0) return std::nullopt;
  out.reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    const int a = sextet(compact[i]);
    const int b = sextet(compact[i + 1]);
    // The first two must be real characters, so a group ending in "===" fails here.
    if (a < 0 || b < 0) return std::nullopt;
    const bool third_pad = compact[i + 2] == '=';
    const bool fourth_pad = compact[i + 3] == '=';
    const int c = third_pad ? 0 : sextet(compact[i + 2]);
    const int d = fourth_pad ? 0 : sextet(compact[i + 3]);
    if (c < 0 || d < 0) return std::nullopt;
    // For "TWE=" the values are 19, 22 and 4: the first byte is 76 + 1 = 77, the second 96 + 1 =
    // 97, and the padding suppresses the third.
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    if (!third_pad) out.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
    if (!fourth_pad) out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | d));
  }
  return out;
}

}  // namespace orbitnest::newtab
