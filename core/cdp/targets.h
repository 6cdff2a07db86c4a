#pragma once

// The page targets of the engine's DevTools endpoint on the loopback address, and the choice of
// the target that shows a given tab.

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

// The WebSocket address of the page target to drive. Only page targets with an address count.
// With a tab id, the target whose page global window.__ob_tab_id holds it (targets whose URL
// equals the hint are probed first; targets that cannot be reached are passed over), else one
// whose URL equals the hint exactly, else an error: never an unrelated page. Without a tab id,
// the first target with the hinted URL, else the first page target.
Result<std::string> find_target_ws_for_tab(std::uint16_t port,
                                           std::optional<std::uint64_t> tab_id,
                                           std::optional<std::string_view> url_hint);

}  // namespace orbitnest::cdp
