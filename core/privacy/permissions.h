#pragma once

// The vocabulary of site permissions: what a site may ask for, what the user decided, and
// one site's overrides. How a request is decided from them belongs to the permission code;
// these are plain values usable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orbitnest::privacy {

// The index (0 to 4) is also the sender tag of the settings window's permission controls.
enum class PermissionKind : std::uint8_t { Camera, Microphone, Geolocation, Notifications, Clipboard };

inline constexpr std::array<PermissionKind, 5> kAllPermissionKinds = {
    PermissionKind::Camera, PermissionKind::Microphone, PermissionKind::Geolocation,
    PermissionKind::Notifications, PermissionKind::Clipboard};

// "camera", "microphone", "geolocation", "notifications", "clipboard": the key in
// `default_permissions` and the member of a stored site rule.
std::string_view settings_key(PermissionKind kind);
// "Camera", "Microphone", "Location", "Notifications", "Clipboard": prompts and messages.
std::string_view display_name(PermissionKind kind);
int tag(PermissionKind kind);
std::optional<PermissionKind> permission_kind_from_settings_key(std::string_view key);
std::optional<PermissionKind> permission_kind_from_tag(int tag);

// Ask is the policy wherever nothing is configured.
enum class PermissionPolicy : std::uint8_t { Ask, Allow, Block };

// "ask", "allow", "block": the JSON form.
std::string_view policy_json_text(PermissionPolicy policy);
// "Ask", "Allow", "Block".
std::string_view display_name(PermissionPolicy policy);
// Exactly the three lower-case words; anything else gives none.
std::optional<PermissionPolicy> policy_from_json_text(std::string_view text);

// One site's overrides; an unset kind falls back to the default policy of that kind.
struct SitePermissionRule {
  std::optional<PermissionPolicy> camera;
  std::optional<PermissionPolicy> microphone;
  std::optional<PermissionPolicy> geolocation;
  std::optional<PermissionPolicy> notifications;
  std::optional<PermissionPolicy> clipboard;

  std::optional<PermissionPolicy>& policy(PermissionKind kind);
  const std::optional<PermissionPolicy>& policy(PermissionKind kind) const;
  // True when no kind is set: such a rule is never stored.
  bool is_empty() const;

  friend bool operator==(const SitePermissionRule&, const SitePermissionRule&) = default;
};

}  // namespace orbitnest::privacy
