#pragma once

// Deciding a site's request for the camera, microphone, location, notifications or clipboard:
// the stored rules (the site's own, else the kind's default, else Ask) and, for kinds still at
// Ask, the user's answer, whose lasting form is stored as the site's rule. A private window
// remembers its lasting answers for itself only: they are never written to the settings.
// UI thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/privacy/permissions.h"

namespace orbitnest::mac {

// True grants every kind. Decided in the window holding the tab, else the target window;
// refused with no window, no kinds, or no answer.
bool resolve_site_permission_for_tab(std::uint64_t tab_id, std::string_view origin,
                                     const std::vector<privacy::PermissionKind>& kinds);
// The same in the target window.
bool resolve_site_permission(std::string_view origin,
                             const std::vector<privacy::PermissionKind>& kinds);

}  // namespace orbitnest::mac
