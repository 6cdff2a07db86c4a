#pragma once

// What the privacy settings do to one request, worked out in the order the request filter
// applies them: for a page navigation ("document") the tracking parameters are stripped and
// then the address upgraded to https; the "Sec-GPC" and "DNT" headers; the tab's user agent;
// and the tab's shield override, which the shield's decision takes afterwards.
//
// The request filter holds the shared settings' read lock while it calls this, and releases
// it before the shield decides on the (possibly rewritten) address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/privacy/runtime_privacy_config.h"
#include "platform/base/rw_guarded.h"

namespace orbitnest::privacy {

// The process's one instance, shared by reference count between the UI thread (writer) and
// the request filter (reader).
using SharedPrivacyConfig = RwGuarded<RuntimePrivacyConfig>;

struct RequestPrivacy {
  // The address to load instead, when stripping or the upgrade changed it.
  std::optional<std::string> rewritten_url;
  // Headers to set, replacing any of the same name, in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<bool> shield_override;
};

RequestPrivacy apply_privacy_rules(const RuntimePrivacyConfig& config, std::string_view url,
                                   std::string_view resource_type, std::uint64_t tab_id);

}  // namespace orbitnest::privacy
