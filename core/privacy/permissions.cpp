/*
 * Translates permission kinds and policies to and from their stored words, labels and control
 * tags, and gives access to a site rule's members by kind. The reverse lookups search with the
 * forward functions, so each stored word is spelled in one place. A new kind needs an enumerator,
 * an entry in kAllPermissionKinds at the same position, a rule member and a case in each switch
 * over kinds.
 */
#include "core/privacy/permissions.h"

namespace orbitnest::privacy {

std::string_view settings_key(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Camera: return "camera";
    case PermissionKind::Microphone: return "microphone";
    case PermissionKind::Geolocation: return "geolocation";
    case PermissionKind::Notifications: return "notifications";
    case PermissionKind::Clipboard: return "clipboard";
  }
  // Reached only by a value outside the enumerators, such as one cast from a wrong number.
  return "camera";
}

std::string_view display_name(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Camera: return "Camera";
    case PermissionKind::Microphone: return "Microphone";
    case PermissionKind::Geolocation: return "Location";
    case PermissionKind::Notifications: return "Notifications";
    case PermissionKind::Clipboard: return "Clipboard";
  }
  return "Camera";
}

int tag(PermissionKind kind) { return static_cast<int>(kind); }

// Compares exactly, so "Camera" or the label "Location" gives none.
std::optional<PermissionKind> permission_kind_from_settings_key(std::string_view key) {
  for (PermissionKind kind : kAllPermissionKinds)
    if (settings_key(kind) == key) return kind;
  return std::nullopt;
}

std::optional<PermissionKind> permission_kind_from_tag(int tag) {
  // Negative tags are refused before the cast to an unsigned index: 4 gives Clipboard, 5 gives
  // none.
  if (tag < 0 || tag >= static_cast<int>(kAllPermissionKinds.size())) return std::nullopt;
  // Undoes tag() because the array lists the kinds in enumerator order.
  return kAllPermissionKinds[static_cast<std::size_t>(tag)];
}

std::string_view policy_json_text(PermissionPolicy policy) {
  switch (policy) {
    case PermissionPolicy::Ask: return "ask";
    case PermissionPolicy::Allow: return "allow";
    case PermissionPolicy::Block: return "block";
  }
  return "ask";
}

std::string_view display_name(PermissionPolicy policy) {
  switch (policy) {
    case PermissionPolicy::Ask: return "Ask";
    case PermissionPolicy::Allow: return "Allow";
    case PermissionPolicy::Block: return "Block";
  }
  return "Ask";
}

std::optional<PermissionPolicy> policy_from_json_text(std::string_view text) {
  for (PermissionPolicy policy : {PermissionPolicy::Ask, PermissionPolicy::Allow, PermissionPolicy::Block})
    if (policy_json_text(policy) == text) return policy;
  return std::nullopt;
}

// Returns a reference into the rule, so callers can set or clear the override through it; it lives
// as long as the rule.
std::optional<PermissionPolicy>& SitePermissionRule::policy(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Camera: return camera;
    case PermissionKind::Microphone: return microphone;
    case PermissionKind::Geolocation: return geolocation;
    case PermissionKind::Notifications: return notifications;
    case PermissionKind::Clipboard: return clipboard;
  }
  return camera;
}

// Reuses the switch above. The cast is harmless because that overload changes nothing and the
// result is const again.
const std::optional<PermissionPolicy>& SitePermissionRule::policy(PermissionKind kind) const {
  return const_cast<SitePermissionRule*>(this)->policy(kind);
}

// An explicit Ask counts as set, so a rule holding only that is not empty.
bool SitePermissionRule::is_empty() const {
  for (PermissionKind kind : kAllPermissionKinds)
    if (policy(kind).has_value()) return false;
  return true;
}

}  // namespace orbitnest::privacy
