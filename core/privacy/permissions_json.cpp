/*
 * Converts policies and site rules to and from JSON, going through the kind list and the word
 * functions so that names and order match the rest of the permission code. The readers write to
 * their output only on success.
 */
#include "core/privacy/permissions_json.h"

#include <string>

#include "platform/json/json.h"

namespace orbitnest::privacy {

json::Value to_json(PermissionPolicy policy) { return std::string(policy_json_text(policy)); }

Result<void> read_json(const json::Value& value, PermissionPolicy& out) {
  // The type is checked first because the text is then read in place as a string.
  if (!value.is_string())
    return Error("invalid type: " + json::describe_type(value) + ", expected a permission policy");
  const auto& text = value.get_ref<const std::string&>();
  auto policy = policy_from_json_text(text);
  if (!policy) return Error("unknown permission policy \"" + text + "\", expected ask, allow or block");
  out = *policy;
  return {};
}

json::Value to_json(const SitePermissionRule& rule) {
  json::Value object = json::Value::object();
  for (PermissionKind kind : kAllPermissionKinds) {
    const auto& policy = rule.policy(kind);
    // Unset kinds are written as null rather than left out, so the object has the same members for
    // every rule.
    object[std::string(settings_key(kind))] = policy ? to_json(*policy) : json::Value(nullptr);
  }
  return object;
}

Result<void> read_json(const json::Value& value, SitePermissionRule& out) {
  // Filled separately and copied at the end, so a failure halfway leaves the caller's rule as it
  // was.
  SitePermissionRule rule;
  if (value.is_array()) {
    // Checked before the loop, which indexes by kind and would otherwise run past a short array.
    if (value.size() != kAllPermissionKinds.size())
      return Error("a site permission rule array holds " + std::to_string(value.size()) +
                   " values, expected 5");
    for (std::size_t i = 0; i < kAllPermissionKinds.size(); ++i) {
      PermissionKind kind = kAllPermissionKinds[i];
      // The index is added to the error to show which kind failed: element 2 is geolocation.
      if (auto r = json::read_json(value[i], rule.policy(kind)); !r.has_value())
        return std::move(r).error().context("element " + std::to_string(i));
    }
  } else if (value.is_object()) {
    json::ObjectReader reader(value);
    for (PermissionKind kind : kAllPermissionKinds) reader.optional(settings_key(kind), rule.policy(kind));
    if (auto r = reader.result(); !r.has_value()) return r;
  } else {
    return Error("invalid type: " + json::describe_type(value) +
                 ", expected a site permission rule (an object or an array)");
  }
  out = rule;
  return {};
}

}  // namespace orbitnest::privacy
