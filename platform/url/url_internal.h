#pragma once

// Pieces shared by the URL parser, its setters and the form-urlencoded functions. Not part of
// the layer's interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbitnest::url::detail {

// The offset of an absent query or fragment.
inline constexpr std::uint32_t kAbsent = UINT32_MAX;

// Why a parse failed; turned into a readable Error only at the interface.
enum class Failure : std::uint8_t {
  none,
  missing_scheme,
  host_missing,
  invalid_host,
  invalid_domain,
  invalid_ipv4,
  invalid_ipv6,
  invalid_port,
  port_out_of_range,
  too_long,
};
const char* describe(Failure failure);

// The percent-encode sets, as bits of one table so that a byte is classified with one load.
enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
  kComponent = 1 << 6,
  kForm = 1 << 7,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t sets) {
    for (char c : chars)
      table[static_cast<unsigned char>(c)] |= sets;
  };
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E)
      table[c] = 0xFF;
  }
  constexpr std::uint8_t from_query =
      kQuery | kSpecialQuery | kPath | kUserinfo | kComponent | kForm;
  constexpr std::uint8_t from_path = kPath | kUserinfo | kComponent | kForm;
  constexpr std::uint8_t from_userinfo = kUserinfo | kComponent | kForm;
  constexpr std::uint8_t from_component = kComponent | kForm;
  add(" \"<>", kFragment | from_query);
  add("`", kFragment | from_path);
  add("#", from_query);
  add("'", kSpecialQuery | kForm);
  add("?^{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!()~", kForm);
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeTable[c] & set) != 0;
}
void append_escape(std::string& out, unsigned char byte);
// The first position from `pos` on, in steps of eight bytes, whose block of eight holds a byte
// of `set` (a fast skip over text that needs no encoding).
std::size_t skip_unencoded(std::string_view input, std::size_t pos, EncodeSet set);
// Percent-encodes every byte of `input` that is in `set` (input is valid UTF-8, so every byte
// of a non-ASCII code point is encoded).
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

inline bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_scheme_code_point(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}
inline char to_ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Drops leading and trailing C0 controls and spaces (when `trim`), removes tabs and newlines,
// and replaces ill-formed UTF-8 with U+FFFD. Returns `input` itself when nothing changes, else
// a view of `storage`.
std::string_view prepare_input(std::string_view input, std::string& storage, bool trim);
// UTF-8 as the WHATWG decoder reads it: each ill-formed sequence becomes U+FFFD.
void append_utf8_repaired(std::string& out, std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The host parser: appends the serialized host to `out`. `special` selects domain parsing;
// otherwise the host is opaque.
Failure append_host(std::string& out, std::string_view input, bool special);

// The path state: parses path segments from input[pos] on, appending "/segment" for each to
// `out`, whose path begins at `path_start`. Stops at the end, or at "?" or "#" unless
// `state_override` (as the pathname setter needs). Returns where it stopped.
std::size_t append_path(std::string& out,
                        std::size_t path_start,
                        std::string_view input,
                        std::size_t pos,
                        bool special,
                        bool is_file,
                        bool state_override);

}  // namespace orbitnest::url::detail
