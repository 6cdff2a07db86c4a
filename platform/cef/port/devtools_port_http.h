#pragma once

// The HTTP side of the DevTools port: reading a client's request, the answers of the discovery
// addresses (/json/version, /json/list and the rest) and the checks that keep web pages out.
// Internal to platform/cef.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace orbitnest::cef::detail {

struct PortRequest {
  std::string method;
  std::string path;
  std::string query;  // after "?", undecoded
  // Names in lower case.
  std::map<std::string, std::string> headers;

  std::string header(const std::string& name) const;
  bool asks_for_websocket() const;
};

// The request line and headers, up to and including the blank line.
Result<PortRequest> parse_port_request(std::string_view head);

// A whole answer, after which the connection closes. `extra_headers`: whole header lines, each
// ended by CR LF.
std::string port_answer(int status,
                        std::string_view content_type,
                        std::string_view body,
                        std::string_view extra_headers = {});

// Whether the Host header names this machine by address or as "localhost": a page of another
// site whose name was made to lead here (DNS rebinding) sends its own name and gets nothing.
bool host_is_loopback(std::string_view host);

// Whether a WebSocket may be opened from this Origin header (empty: none sent). Web pages may
// not; the engine's own developer tools may.
bool origin_allowed(std::string_view origin);

// "%xx" decoded; the text unchanged where it holds no valid escape.
std::string percent_decoded(std::string_view text);

// One target of the engine (a TargetInfo) as /json/list describes it, addressed through `host`.
json::Value target_description(const json::Value& target_info, std::string_view host);

// /json/version from the engine's Browser.getVersion.
json::Value version_description(const json::Value& version,
                                std::string_view host,
                                std::string_view browser_id);

}  // namespace orbitnest::cef::detail
