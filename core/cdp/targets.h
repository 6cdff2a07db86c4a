#pragma once

// The page targets of the engine's DevTools endpoint on the loopback address, and the one a
// tab's browser is, by the target id the engine gave that browser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::cdp {

// One record of the endpoint's /json/list. Only "id" is required.
struct CdpTarget {
  std::string id;
  std::string type;
  std::string title;
  std::string url;
  std::optional<std::string> web_socket_debugger_url;

  friend bool operator==(const CdpTarget&, const CdpTarget&) = default;
};

Result<void> read_json(const json::Value& value, CdpTarget& target);

// The body of /json/list read as targets, in the endpoint's order.
Result<std::vector<CdpTarget>> parse_targets(std::string_view body);

// GET http://127.0.0.1:<port>/json/list with one 5 s time-out for the whole exchange.
Result<std::vector<CdpTarget>> list_targets(std::uint16_t port);

// The WebSocket address of the page target with that id: the DevTools target id the engine gave
// the tab's browser. Only page targets with an address count. A page is never asked who it is:
// whatever its own script defines, it cannot pass for another tab's page.
Result<std::string> find_page_target_ws(std::uint16_t port, std::string_view target_id);

}  // namespace orbitnest::cdp
