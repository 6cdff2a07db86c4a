#include "core/cdp/targets.h"

#include <algorithm>
#include <thread>
#include <chrono>

#include <fmt/format.h>

#include "core/cdp/session.h"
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
  reader.required("id", target.id)
      .optional("type", target.type)
      .optional("title", target.title)
      .optional("url", target.url)
      .optional("webSocketDebuggerUrl", target.web_socket_debugger_url);
  return reader.result();
}

Result<std::vector<CdpTarget>> parse_targets(std::string_view body) {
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
  if (!response->is_success())
    return Error("failed to reach local CDP endpoint",
                 Error(fmt::format("HTTP status {}", response->status)));
  return parse_targets(response->body);
}

Result<std::string> find_target_ws_for_tab(std::uint16_t port,
                                           std::optional<std::uint64_t> tab_id,
                                           std::optional<std::string_view> url_hint) {
  const auto listed = OB_TRY(list_targets(port));
  std::vector<CdpTarget> pages;
  for (const auto& target : listed) {
    if (target.type == "page" && target.web_socket_debugger_url)
      pages.push_back(target);
  }
  if (pages.empty())
    return Error(fmt::format("No active browser page target available on CDP :{}", port));

  const auto has_hinted_url = [&](const CdpTarget& target) {
    return url_hint && target.url == *url_hint;
  };
  if (url_hint) {
    std::stable_partition(pages.begin(), pages.end(), has_hinted_url);
  }

  if (tab_id) {
    // A page between two documents may not answer its probe yet: on a loaded machine it gets a
    // few more chances before the tab counts as gone.
    for (int pass = 0; pass < 3; ++pass) {
      if (pass > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const auto& target : pages) {
        // A probe session is closed again at once; the caller connects on its own.
        auto probe = CdpSession::connect(*target.web_socket_debugger_url);
        if (probe && probe->read_ob_tab_id() == tab_id)
          return *target.web_socket_debugger_url;
      }
    }
  }
  const auto by_url = std::find_if(pages.begin(), pages.end(), has_hinted_url);
  if (by_url != pages.end())
    return *by_url->web_socket_debugger_url;
  if (!tab_id)
    return *pages.front().web_socket_debugger_url;

  // Acting on some other page (perhaps one of a private window) would be worse than failing.
  if (url_hint)
    return Error(fmt::format("No browser page target holds tab {} or shows {} on CDP :{}", *tab_id,
                             *url_hint, port));
  return Error(fmt::format("No browser page target holds tab {} on CDP :{}", *tab_id, port));
}

}  // namespace orbitnest::cdp
