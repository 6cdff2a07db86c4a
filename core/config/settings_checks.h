#pragma once

// Checks of the text the user types into the settings: each answers the message to show when
// the text cannot be stored, or none when it can. Text is checked after trimming; empty text
// means "not set" wherever a setting may be unset.

#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::config {

// "host:port" or "scheme://host:port" (http, https, socks4, socks5) with a port from 1 to
// 65535; empty means no proxy.
std::optional<std::string> proxy_refusal(std::string_view proxy);
// An http or https address with a host; empty means the provider's built-in endpoint.
std::optional<std::string> endpoint_refusal(std::string_view endpoint);
// One line without control characters: it goes into every request's header.
std::optional<std::string> user_agent_refusal(std::string_view user_agent);
// Empty (the default homepage) or an address without white space or control characters.
std::optional<std::string> homepage_refusal(std::string_view homepage);
// An http or https address with a host.
bool search_template_is_usable(std::string_view url_template);

}  // namespace orbitnest::config
