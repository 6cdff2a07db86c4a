/*
 * Reads the debugging port from the environment and falls back to the default whenever the text is
 * absent or not a usable port.
 */
#include "core/cdp/port.h"

#include <optional>
#include <string_view>

#include <stdlib.h>

#include "platform/base/text.h"

namespace orbitnest::cdp {

namespace {

constexpr std::uint16_t kDefaultPort = 9222;

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so the next multiplication by ten cannot overflow; "65536" is
    // refused at its last digit.
    if (value > 65535)
      return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::uint16_t configured_cdp_port() {
  const char* raw = ::getenv("ORBITNEST_CDP_PORT");
  if (raw == nullptr || !text::is_valid_utf8(raw))
    return kDefaultPort;
  const auto port = parse_port(raw);
  // parse_port accepts "0", and it is turned into the default only here.
  return port && *port != 0 ? *port : kDefaultPort;
}

}  // namespace orbitnest::cdp
