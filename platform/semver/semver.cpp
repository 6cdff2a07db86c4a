/*
 * Splits a version text into three numbers and two identifier lists, orders versions, and writes
 * them back as text. The parser first cuts the text at its separators and then validates each
 * piece; the first failure is wrapped in an error that quotes the whole input. Ordering is built
 * from small helpers that each return -1, 0 or 1, so a caller can pass on the first non-zero
 * result.
 */
#include "platform/semver/semver.h"

#include <algorithm>
#include <charconv>

namespace orbitnest::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The emptiness test is needed because all_of is true for an empty range.
bool is_numeric(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (!is_numeric(text)) return Error("invalid " + std::string(what) + " number '" + std::string(text) + "'");
  if (text.size() > 1 && text[0] == '0')
    return Error(std::string(what) + " number has a leading zero: '" + std::string(text) + "'");
  std::uint64_t value = 0;
  // The text is all digits by now, so overflow is what can still fail: 18446744073709551615 fits,
  // one more does not.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return Error(std::string(what) + " number is too large: '" + std::string(text) + "'");
  return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  // Each dot ends one part and starts another, so "a..b", a trailing dot and an empty text all
  // produce an empty part and are refused.
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const char* kind = pre_release ? "pre-release" : "build";
    if (part.empty()) return Error(std::string("empty ") + kind + " identifier");
    if (!std::all_of(part.begin(), part.end(), is_identifier_char))
      return Error(std::string("invalid character in ") + kind + " identifier '" + std::string(part) + "'");
    // Applies to purely numeric parts: "01" is refused, while "0" and "0a" pass.
    if (pre_release && is_numeric(part) && part.size() > 1 && part[0] == '0')
      return Error("pre-release number has a leading zero: '" + std::string(part) + "'");
    identifiers.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numeric identifiers can be longer than any integer type (build metadata allows leading
// zeros), so they are compared as digit strings.
int compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros the longer digit string is the larger number, and equal lengths compare
  // digit by digit: "10" beats "9", and "007" equals "7".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) return compare_numeric(a, b);
  if (a_numeric) return -1;
  if (b_numeric) return 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_number(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

Result<Version> parse(std::string_view text) {
  const auto fail = [&](const Error& cause) {
    return Error("invalid semantic version '" + std::string(text) + "'", cause);
  };
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The plus is sought before the dash because build metadata may contain dashes: "1.0.0+a-b" has
  // no pre-release. Cutting at the first dash likewise leaves "a-b" whole in "1.0.0-a-b".
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  Version version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.', start);
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos))
      return fail(Error("expected major.minor.patch"));
    const std::string_view part = rest.substr(start, last ? std::string_view::npos : dot - start);
    auto number = parse_number(part, names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    start = dot + 1;
  }
  // The flag, not the emptiness of the text, decides: "1.0.0-" still goes to parse_identifiers and
  // is refused there.
  if (has_pre) {
    auto identifiers = parse_identifiers(pre_text, true);
    if (!identifiers) return fail(identifiers.error());
    version.pre_release = std::move(*identifiers);
  }
  if (has_build) {
    auto identifiers = parse_identifiers(build_text, false);
    if (!identifiers) return fail(identifiers.error());
    version.build = std::move(*identifiers);
  }
  return version;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const int c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // Reached when the shared identifiers are all equal, so "alpha" ranks below "alpha.1".
  return compare_number(a.size(), b.size());
}

int compare_precedence(const Version& a, const Version& b) {
  if (const int c = compare_number(a.major, b.major); c != 0) return c;
  if (const int c = compare_number(a.minor, b.minor); c != 0) return c;
  if (const int c = compare_number(a.patch, b.patch); c != 0) return c;
  const bool a_release = a.pre_release.empty();
  const bool b_release = b.pre_release.empty();
  // The sign is turned because a missing pre-release ranks higher. For 1.0.0 against 1.0.0-rc this
  // compares 0 with 1, gets -1 and returns 1; two releases give 0.
  if (a_release || b_release) return compare_number(!a_release, !b_release) * -1;
  return compare_identifiers(a.pre_release, b.pre_release);
}

std::string to_string(const Version& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // An empty list adds nothing, not even its separator, so a plain release prints as three
  // numbers.
  const auto append = [&](char separator, const std::vector<std::string>& identifiers) {
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      text += i == 0 ? separator : '.';
      text += identifiers[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return text;
}

}  // namespace orbitnest::semver
