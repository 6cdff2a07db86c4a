#pragma once

// JSON forms of the permission types, as they sit inside the settings file under
// `default_permissions` and `site_permissions`.

#include "core/privacy/permissions.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::privacy {

// The policy's word: "ask", "allow" or "block".
json::Value to_json(PermissionPolicy policy);
// Only those three words; any other value is an error, which makes the whole settings file
// unreadable.
Result<void> read_json(const json::Value& value, PermissionPolicy& out);

// Always all five members in kind order, unset ones as null.
json::Value to_json(const SitePermissionRule& rule);
// An object (missing members and null are unset, other members are skipped) or an array of
// exactly five values in kind order.
Result<void> read_json(const json::Value& value, SitePermissionRule& out);

}  // namespace orbitnest::privacy
