// Host parsing: domains (with UTS #46 for non-ASCII ones), IPv4 in all its forms, IPv6 and
// opaque hosts.

#include <cstdint>

#include <unicode/uidna.h>

#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace orbitnest::url {
namespace detail {
namespace {

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Adds the control characters, DEL and '%' to the host set. append_host decodes percent escapes
// before the domain gets here, so a '%' still present makes the domain invalid, whereas an opaque
// host may keep its '%'.
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return c <= 0x1F || c == '%' || c == 0x7F || is_forbidden_host_code_point(c);
}

constexpr std::uint8_t kForbidden = 1;
constexpr std::uint8_t kNonAscii = 2;

// Sorts each byte into plain (0), forbidden or non-ASCII, so append_domain_to_ascii can OR the
// kinds of a whole domain together and decide from the one result.
constexpr std::array<std::uint8_t, 256> make_domain_byte_kinds() {
  std::array<std::uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) {
      kinds[c] = kNonAscii;
    } else if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      kinds[c] = kForbidden;
    }
  }
  return kinds;
}
constexpr std::array<std::uint8_t, 256> kDomainByteKinds = make_domain_byte_kinds();

bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked is_hex_digit first. 'F' becomes 'f' - 'a' + 10 = 15.
int hex_digit_value(char c) {
  if (is_ascii_digit(c))
    return c - '0';
  return to_ascii_lower(c) - 'a' + 10;
}

// --- IPv4 ---

// Values beyond 2^32 are all failures later; saturating keeps the arithmetic in range.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// Reads one part of an IPv4 address, with the radix chosen by its prefix: "0x1F" is 31, "010" is 8
// and "08" fails. A bare "0x" leaves no digits and counts as 0, while an empty part fails. A lone
// "0" is too short for the octal branch and stays decimal.
bool parse_ipv4_number(std::string_view input, std::uint64_t& value) {
  if (input.empty())
    return false;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16) {
      if (!is_hex_digit(c))
        return false;
      digit = hex_digit_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix)
        return false;
      digit = c - '0';
    }
    // The old value is at most 2^40, so this step stays below 2^45 and cannot overflow 64 bits,
    // however many digits follow.
    value = value * radix + digit;
    if (value > kIpv4Saturated)
      value = kIpv4Saturated;
  }
  return true;
}

// Decides whether append_host must treat a domain as IPv4. Only the last label counts, after one
// trailing dot is dropped, so "foo.0x1f" is sent to parse_ipv4 and then rejected because "foo" is
// no number.
bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.')
    domain.remove_suffix(1);
  std::size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty())
    return false;
  bool all_digits = true;
  for (char c : last)
    all_digits &= is_ascii_digit(c);
  if (all_digits)
    return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// Takes one to four parts, where the last part fills all the bytes the others leave. "127.1" gives
// 127 << 24 plus 1, which is 127.0.0.1. One trailing dot is allowed; a second leaves an empty
// part, which fails.
bool parse_ipv4(std::string_view input, std::uint32_t& address) {
  if (!input.empty() && input.back() == '.')
    input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  while (true) {
    std::size_t dot = input.find('.');
    std::string_view part = input.substr(0, dot);
    // Must come before the next store: it refuses a fifth part that would land past the end of
    // numbers.
    if (count == 4)
      return false;
    if (!parse_ipv4_number(part, numbers[count]))
      return false;
    ++count;
    if (dot == std::string_view::npos)
      break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255)
      return false;
  }
  // The last part has 5 - count bytes to fill, so the limit is 2^32 for a single part and 2^8 for
  // four.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit)
    return false;
  std::uint64_t result = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i)
    result += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(result);
  return true;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0)
      out += '.';
  }
}

// --- IPv6 ---

bool parse_ipv6(std::string_view input, std::uint16_t (&address)[8]) {
  for (auto& piece : address)
    piece = 0;
  // piece_index is the next piece to fill. compress is the index just after the one zero piece
  // that "::" takes up during the scan, or -1 while no "::" has been seen.
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':')
      return false;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8)
      return false;
    // The colon after a piece is consumed further down, so a colon at the top of the loop is the
    // second half of "::". A second compression would be ambiguous and fails.
    if (at(p) == ':') {
      if (compress != -1)
        return false;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + hex_digit_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    // The digits just read as hex were really the first decimal number of a dotted IPv4 tail, so
    // the scan steps back and reads them again. The tail fills two pieces, hence the index limit
    // of 6.
    if (at(p) == '.') {
      if (length == 0)
        return false;
      p -= length;
      if (piece_index > 6)
        return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p))))
          return false;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          // -1 means no digit has been read yet. A digit after a leading zero fails, so "0" is
          // accepted and "01" is not.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255)
            return false;
          ++p;
        }
        // Two decimal numbers share a piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8. The
        // index moves on after the second and fourth numbers.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
          ++piece_index;
      }
      if (numbers_seen != 4)
        return false;
      break;
    } else if (at(p) == ':') {
      // A single colon at the end, as in "1:", fails. "1::" passes, because its second colon is
      // left for the top of the loop.
      ++p;
      if (at(p) == -1)
        return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, and leaves zeros in the gap.
  // "1::2" was stored as 1, 0, 2 with compress 2, so one swap carries the 2 from index 2 to index
  // 7.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return false;
  }
  return true;
}

void append_ipv6(std::string& out, const std::uint16_t (&address)[8]) {
  // The first longest run of two or more zero pieces is compressed to "::".
  int compress = -1;
  // Starting at 1 keeps a single zero piece written as "0", and the strict comparison below lets
  // the earlier of two equal runs win.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  constexpr char kHexLower[] = "0123456789abcdef";
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // only a run at the start needs both.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 0xF;
      // Skips leading zeros but keeps the last digit, so 0x0db8 is written "db8" and 0 is written
      // "0".
      if (digit != 0 || started || shift == 0) {
        out += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7)
      out += ':';
  }
  out += ']';
}

// --- Domains ---

const UIDNA* uts46() {
  // Immutable after creation and safe to share between threads.
  static const UIDNA* const idna = [] {
    // A failed open is remembered as null for the life of the process, and from then on non-ASCII
    // domains are rejected.
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* created = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_FAILURE(status) ? nullptr : created;
  }();
  return idna;
}

// Masked out of the ICU result: empty labels, excess length and hyphen placement do not fail a
// domain, while the other reported errors do.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Tries a stack buffer first and repeats the call with a heap buffer of the length ICU asked for
// when the result does not fit. out grows only on success.
bool unicode_domain_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr)
    return false;
  char buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                          buffer, sizeof buffer, &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    std::string large(static_cast<std::size_t>(length), '\0');
    // ICU calls return at once when the status passed in is already a failure, so it must be reset
    // before the second attempt.
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    large.data(), length, &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0)
      return false;
    out.append(large.data(), static_cast<std::size_t>(length));
    return true;
  }
  if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0)
    return false;
  out.append(buffer, static_cast<std::size_t>(length));
  return true;
}

// Appends the domain in ASCII, or fails.
Failure append_domain_to_ascii(std::string& out, std::string_view domain) {
  std::size_t start = out.size();
  // All-ASCII domains, nearly all of them, are only lower-cased and checked.
  out.resize(start + domain.size());
  char* written = out.data() + start;
  std::uint8_t kinds = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    auto c = static_cast<unsigned char>(domain[i]);
    kinds |= kDomainByteKinds[c];
    // Lower-cases without a branch: the unsigned comparison is 1 just for 'A' to 'Z', and shifted
    // by 5 it sets bit 0x20, turning 'G' (0x47) into 'g' (0x67).
    written[i] = static_cast<char>(c | ((static_cast<unsigned>(c - 'A') < 26u) << 5));
  }
  if (kinds == 0)
    return Failure::none;
  out.resize(start);
  // A forbidden ASCII code point may still combine with what follows ("<" and U+0338 make
  // U+226E), so only an all-ASCII domain fails on one here.
  if ((kinds & kNonAscii) == 0)
    return Failure::invalid_domain;
  // The mapping can remove every character, so an empty result is a failure too.
  if (!unicode_domain_to_ascii(domain, out) || out.size() == start) {
    out.resize(start);
    return Failure::invalid_domain;
  }
  // The mapping can produce forbidden ASCII from non-ASCII input, such as '%' from the fullwidth
  // percent sign U+FF05, so the output is checked again.
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) {
      out.resize(start);
      return Failure::invalid_domain;
    }
  }
  return Failure::none;
}

}  // namespace

// Brackets mean IPv6 for every scheme; otherwise special schemes get a domain or IPv4 address and
// the rest an opaque host. On failure out is back at its original length.
Failure append_host(std::string& out, std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    std::uint16_t address[8];
    if (input.size() < 2 || input.back() != ']' ||
        !parse_ipv6(input.substr(1, input.size() - 2), address)) {
      return Failure::invalid_ipv6;
    }
    append_ipv6(out, address);
    return Failure::none;
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
        return Failure::invalid_host;
    }
    append_percent_encoded(out, input, kC0Control);
    return Failure::none;
  }
  // Declared outside the branch because domain may view it until the end of the function.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  std::size_t start = out.size();
  if (Failure failure = append_domain_to_ascii(out, domain); failure != Failure::none) {
    return failure;
  }
  std::string_view ascii(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii)) {
    std::uint32_t address;
    if (!parse_ipv4(ascii, address)) {
      out.resize(start);
      return Failure::invalid_ipv4;
    }
    out.resize(start);
    append_ipv4(out, address);
  }
  return Failure::none;
}

}  // namespace detail

// Neither decodes percent escapes nor looks for IPv4, so "0x7f.1" comes back unchanged, unlike in
// append_host. The empty check is needed here because append_domain_to_ascii accepts an empty
// domain.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (domain.empty() || detail::append_domain_to_ascii(out, domain) != detail::Failure::none) {
    return Error("invalid domain name");
  }
  return out;
}

}  // namespace orbitnest::url
