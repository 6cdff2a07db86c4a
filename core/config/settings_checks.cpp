/*
 * Checks what the user types into the settings before it is accepted. The refusal functions return
 * none for a usable value and otherwise the message to show; a blank value is accepted. Addresses
 * are taken apart by two helpers: one cuts the host part out of an http or https address, the
 * other judges that host and its port. The checks look only at the form of the text and contact
 * nothing.
 */
#include "core/config/settings_checks.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/base/text.h"

namespace orbitnest::config {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The parameter is an unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has_control_or_space(std::string_view text) {
  // Taking bytes as unsigned keeps UTF-8 text from counting as control characters, since its bytes
  // from 0x80 up could otherwise be negative and so below 0x20.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7F || c == ' ';
  });
}

// The host part of an http(s) address, or none when the address is not one.
std::optional<std::string_view> http_host(std::string_view address) {
  // Without "://" this takes the whole text as the scheme; the next test then rejects it.
  const std::string scheme = lower_ascii(address.substr(0, address.find("://")));
  if (address.find("://") == std::string_view::npos || (scheme != "http" && scheme != "https"))
    return std::nullopt;
  std::string_view rest = address.substr(address.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos)
    rest = rest.substr(at + 1);
  return rest;
}

// "host" or "host:port" with a usable port; an IPv6 host is in brackets.
bool host_and_port_usable(std::string_view authority, bool port_required) {
  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled apart because an IPv6 host contains colons itself: "[::1]:8080" splits
  // into "[::1]" and "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && !port.starts_with(':'))
      return false;
    if (!port.empty())
      port.remove_prefix(1);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty())
      return false;
  }
  if (host.empty() || has_control_or_space(host))
    return false;
  if (port.empty())
    return !port_required;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // All the digits must be consumed, so "80a" is refused; a number too large for the type reports
  // an error, and "70000" fails the range test.
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> proxy_refusal(std::string_view proxy) {
  proxy = text::trim(proxy);
  if (proxy.empty())
    return std::nullopt;
  const std::string why =
      "Proxy must be host:port or http://, https://, socks4:// or socks5://host:port with a port "
      "from 1 to 65535.";
  std::string_view authority = proxy;
  if (const auto scheme_end = proxy.find("://"); scheme_end != std::string_view::npos) {
    static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "socks4",
                                                                 "socks5"};
    const std::string scheme = lower_ascii(proxy.substr(0, scheme_end));
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end())
      return why;
    authority = proxy.substr(scheme_end + 3);
    if (authority.ends_with('/'))
      authority.remove_suffix(1);
  }
  if (!host_and_port_usable(authority, true))
    return why;
  return std::nullopt;
}

std::optional<std::string> endpoint_refusal(std::string_view endpoint) {
  endpoint = text::trim(endpoint);
  if (endpoint.empty())
    return std::nullopt;
  const auto host = http_host(endpoint);
  // The whole endpoint is searched for spaces, since the host test would not see one in the path.
  // The port is optional here, unlike for a proxy.
  if (!host || has_control_or_space(endpoint) || !host_and_port_usable(*host, false))
    return "Endpoint must be an http:// or https:// URL.";
  return std::nullopt;
}

std::optional<std::string> user_agent_refusal(std::string_view user_agent) {
  // Spaces are allowed, unlike in addresses, but tabs and line breaks are not. The text is not
  // trimmed first, so a trailing line break is refused too.
  const bool has_control = std::any_of(user_agent.begin(), user_agent.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7F;
  });
  if (has_control)
    return "User-Agent must be a single line of text.";
  return std::nullopt;
}

std::optional<std::string> homepage_refusal(std::string_view homepage) {
  homepage = text::trim(homepage);
  // No scheme is demanded, so "example.com" passes.
  if (homepage.empty() || !has_control_or_space(homepage))
    return std::nullopt;
  return "Homepage must be one address without spaces.";
}

// Unlike the refusals above, a blank template is not usable. A missing placeholder is no obstacle,
// because CustomSearchEngine::resolve then appends the query.
bool search_template_is_usable(std::string_view url_template) {
  url_template = text::trim(url_template);
  const auto host = http_host(url_template);
  return host && !has_control_or_space(url_template) && host_and_port_usable(*host, false);
}

}  // namespace orbitnest::config
