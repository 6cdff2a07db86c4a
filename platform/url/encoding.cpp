// Percent-encoding, input clean-up and application/x-www-form-urlencoded.

#include <cstring>

#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace orbitnest::url {
namespace detail {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed sequence at s[0], or, when it is ill-formed, the length of
// its maximal subpart (which becomes one U+FFFD); `valid` tells which.
std::size_t utf8_step(const unsigned char* s, std::size_t n, bool& valid) {
  // The caller must pass at least one byte, as the lead is read without checking n.
  unsigned char lead = s[0];
  std::size_t needed;
  // Bounds for the second byte alone, narrowed for four lead bytes: E0 and F0 would otherwise
  // admit overlong forms, ED surrogates, and F4 code points above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    // The offending byte is not counted, so the next step starts with it. For E2 82 41 the check
    // fails at i = 2 and returns 2, leaving the "A" intact.
    if (i >= n || s[i] < low || s[i] > high) {
      valid = false;
      return i;
    }
    low = 0x80;
    high = 0xBF;
  }
  valid = true;
  return needed + 1;
}

// Returns -1 for anything that is no hex digit, which percent_decode uses to leave malformed
// escapes alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* describe(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "no error";
    case Failure::missing_scheme:
      return "relative URL without a base";
    case Failure::host_missing:
      return "missing host";
    case Failure::invalid_host:
      return "invalid host";
    case Failure::invalid_domain:
      return "invalid domain name";
    case Failure::invalid_ipv4:
      return "invalid IPv4 address";
    case Failure::invalid_ipv6:
      return "invalid IPv6 address";
    case Failure::invalid_port:
      return "invalid port";
    case Failure::port_out_of_range:
      return "port out of range";
    case Failure::too_long:
      return "input too long";
  }
  return "unknown error";
}

void append_escape(std::string& out, unsigned char byte) {
  char escaped[3] = {'%', kHexUpper[byte >> 4], kHexUpper[byte & 0xF]};
  out.append(escaped, 3);
}

// Skips whole blocks of eight bytes with nothing to encode. The result is where a block with a hit
// begins, or where fewer than eight bytes remain, so callers must still test each byte from there:
// 20 clean bytes give 16.
std::size_t skip_unencoded(std::string_view input, std::size_t pos, EncodeSet set) {
  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  while (pos + 8 <= input.size()) {
    const unsigned char* b = s + pos;
    std::uint8_t any = kEncodeTable[b[0]] | kEncodeTable[b[1]] | kEncodeTable[b[2]] |
                       kEncodeTable[b[3]] | kEncodeTable[b[4]] | kEncodeTable[b[5]] |
                       kEncodeTable[b[6]] | kEncodeTable[b[7]];
    if ((any & set) != 0)
      break;
    pos += 8;
  }
  return pos;
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
  // Start of the bytes not yet written. It stays 0 even if the loop begins further on, so the
  // skipped prefix is copied along with the first run.
  std::size_t run = 0;
  for (std::size_t i = skip_unencoded(input, 0, set); i < input.size(); ++i) {
    auto c = static_cast<unsigned char>(input[i]);
    if (in_encode_set(c, set)) {
      out.append(input.data() + run, i - run);
      append_escape(out, c);
      run = i + 1;
    }
  }
  out.append(input.data() + run, input.size() - run);
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += utf8_step(s + i, n - i, valid);
    if (!valid)
      return false;
  }
  return true;
}

void append_utf8_repaired(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    bool valid;
    std::size_t length = utf8_step(s + i, n - i, valid);
    if (valid) {
      out.append(bytes.data() + i, length);
    } else {
      out.append(kReplacementCharacter);
    }
    i += length;
  }
}

// The returned view points into `input` or into `storage`, so both must outlive it. `input` must
// not itself view `storage`, which is cleared before the input is copied.
std::string_view prepare_input(std::string_view input, std::string& storage, bool trim) {
  if (trim) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be trimmed
    // as if they were spaces.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
      input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
      input.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  // Eight bytes at a time while none is below 0x0E or above 0x7F; almost every URL is clean.
  std::size_t clean = 0;
  for (; clean + 8 <= input.size(); clean += 8) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + clean, 8);
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    // Subtracting 0x0E from a smaller byte borrows into its high bit, and `~word` discards bytes
    // that had that bit set already. A tab (0x09) is flagged this way. Other control bytes are
    // too, but that merely hands over to the exact loop below.
    std::uint64_t below_0e = (word - 0x0E0E0E0E0E0E0E0EULL) & ~word & kHighBits;
    if (((word & kHighBits) | below_0e) != 0)
      break;
  }
  // Starts at the first block that was not clean, as everything before it holds neither kind of
  // byte.
  for (char c : input.substr(clean)) {
    auto byte = static_cast<unsigned char>(c);
    has_tab_or_newline |= (byte == '\t' || byte == '\n' || byte == '\r');
    has_non_ascii |= byte >= 0x80;
  }
  if (!has_tab_or_newline && (!has_non_ascii || is_valid_utf8(input)))
    return input;
  storage.clear();
  storage.reserve(input.size());
  std::size_t run = 0;
  std::string cleaned;
  // Tabs and newlines go before the UTF-8 repair, since one may split a character: C3 09 A9
  // becomes the valid C3 A9, whereas repairing first would leave two replacement characters.
  if (has_tab_or_newline) {
    cleaned.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      char c = input[i];
      if (c == '\t' || c == '\n' || c == '\r') {
        cleaned.append(input.data() + run, i - run);
        run = i + 1;
      }
    }
    cleaned.append(input.data() + run, input.size() - run);
  }
  std::string_view without_tabs = has_tab_or_newline ? std::string_view(cleaned) : input;
  if (has_non_ascii) {
    append_utf8_repaired(storage, without_tabs);
  } else {
    storage.assign(without_tabs);
  }
  return storage;
}

}  // namespace detail

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    // Two more characters must follow the percent sign, so a trailing "%4" stays as it is.
    if (c == '%' && i + 2 < input.size()) {
      int high = detail::hex_value(input[i + 1]);
      int low = detail::hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the slash. The result can be any byte, so the
        // decoded text need not be valid UTF-8.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    // After a malformed escape only the percent sign is copied and scanning resumes at the next
    // character, so "%%41" gives "%A".
    out += c;
  }
  return out;
}

// Works on raw bytes without checking UTF-8; serialize_form_urlencoded repairs its text before
// calling this.
std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      out += '+';
    } else if (detail::in_encode_set(byte, detail::kForm)) {
      detail::append_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view bytes) {
    // Plus signs are replaced before percent-decoding, so an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c".
    std::string plus_as_space(bytes);
    for (char& c : plus_as_space) {
      if (c == '+')
        c = ' ';
    }
    std::string decoded = percent_decode(plus_as_space);
    if (detail::is_valid_utf8(decoded))
      return decoded;
    std::string repaired;
    detail::append_utf8_repaired(repaired, decoded);
    return repaired;
  };
  while (!input.empty()) {
    std::size_t amp = input.find('&');
    // With no "&" left, `amp` is npos and substr takes the whole rest, after which the input
    // becomes empty and the loop ends.
    std::string_view sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (sequence.empty())
      continue;
    // The first "=" splits the pair: "a=b=c" gives "a" and "b=c", "a" gives an empty value, and
    // "=b" an empty name. Repeated names are kept in input order.
    std::size_t equals = sequence.find('=');
    std::string_view name = sequence.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  auto append = [&out](const std::string& text) {
    if (detail::is_valid_utf8(text)) {
      out += form_urlencode(text);
    } else {
      std::string repaired;
      detail::append_utf8_repaired(repaired, text);
      out += form_urlencode(repaired);
    }
  };
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first)
      out += '&';
    first = false;
    append(name);
    // Written even for an empty value, so a pair of two empty strings becomes "=", which the
    // parser reads back as a pair instead of skipping it.
    out += '=';
    append(value);
  }
  return out;
}

}  // namespace orbitnest::url
