/*
 * Fetches the target list of the local DevTools endpoint over HTTP, turns its JSON into records
 * and looks up the WebSocket address of one page. A lookup goes through list_targets and
 * parse_targets each time; nothing is cached, so the answer reflects the endpoint at that moment.
 * Failures travel up as errors with context added on the way.
 */
#include "core/cdp/targets.h"

#include <chrono>

#include <fmt/format.h>

#include "core/cdp/utf8_lossy.h"
#include "platform/http/http.h"
#include "platform/json/json.h"

namespace orbitnest::cdp {

namespace {

constexpr auto kListingTimeout = std::chrono::seconds(5);

}  // namespace

Result<void> read_json(const json::Value& value, CdpTarget& target) {
  if (!value.is_object())
    return Error("invalid type: " + json::describe_type(value) + ", expected an object");
  json::ObjectReader reader(value);
  // A record without a debugger address still reads, with that field unset, so users of the list
  // must test it before connecting.
  reader.required("id", target.id)
      .optional("type", target.type)
      .optional("title", target.title)
      .optional("url", target.url)
      .optional("webSocketDebuggerUrl", target.web_socket_debugger_url);
  return reader.result();
}

Result<std::vector<CdpTarget>> parse_targets(std::string_view body) {
  // Decoded leniently first, so one damaged byte in a page title does not cost the whole list.
  auto targets = json::read_text_as<std::vector<CdpTarget>>(utf8_lossy(body));
  if (!targets)
    return std::move(targets).error().context("failed to parse CDP targets JSON");
  return targets;
}

Result<std::vector<CdpTarget>> list_targets(std::uint16_t port) {
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto response = http::get(fmt::format("{}/json/list", base), {}, kListingTimeout);
  if (!response)
    return std::move(response).error().context("failed to reach local CDP endpoint");
  // An answer such as 404 gets the same outer message as a failed connection, with the status as
  // its cause.
  if (!response->is_success())
    return Error("failed to reach local CDP endpoint",
                 Error(fmt::format("HTTP status {}", response->status)));
  return parse_targets(response->body);
}

Result<std::string> find_page_target_ws(std::uint16_t port, std::string_view target_id) {
  // Refused before any request is made, and an empty id can never match a record whose id is
  // empty.
  if (target_id.empty())
    return Error("No page target asked for: the tab has no page in the engine");
  const auto listed = OB_TRY(list_targets(port));
  for (const auto& target : listed) {
    if (target.id == target_id && target.type == "page" && target.web_socket_debugger_url)
      return *target.web_socket_debugger_url;
  }
  return Error(fmt::format("No browser page target {} on CDP :{}", target_id, port));
}

}  // namespace orbitnest::cdp
