/*
 * Converts between base64 text and bytes, six bits per character, and replaces a file's contents
 * with given bytes; the functions share no state.
 */
#include "platform/cef/bytes.h"

#include <fstream>

namespace orbitnest::cef::detail {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  // Padding carries no data and must go first, since the loop rejects '=' like any character
  // outside the alphabet.
  while (!text.empty() && text.back() == '=')
    text.remove_suffix(1);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = value_of(c);
    if (value < 0)
      return std::nullopt;
    // Bits shifted off the top were already written; at most 12 are pending here.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // "TWE=" yields 77 at 12 bits and 97 at 10; the last 2 bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text.push_back(kAlphabet[(chunk >> 18) & 63]);
    text.push_back(kAlphabet[(chunk >> 12) & 63]);
    // Absent bytes entered the chunk as zeros, so '=' marks them; a lone final byte gets two.
    text.push_back(i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=');
    text.push_back(i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=');
  }
  return text;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // If opening failed, the write does nothing and this is false.
  return static_cast<bool>(out);
}

}  // namespace orbitnest::cef::detail
