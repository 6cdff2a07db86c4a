#pragma once

// The shield switch for the active site. Main thread only.

namespace orbitnest::mac {

// Turns the shield off for the active page's site, or on again.
void toggle_site_adblock();

}  // namespace orbitnest::mac
