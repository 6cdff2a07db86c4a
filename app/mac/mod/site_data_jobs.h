#pragma once

// The site-data page's work: reading the active tab's cookies and local storage, and deleting one
// cookie or one local-storage key, each on a worker thread over the DevTools connection; the
// results come back to the window as tasks. Main thread only, except the jobs themselves.

#include <string>
#include <string_view>

namespace orbitnest::appkit {
class NSObject;
}

namespace orbitnest::mac {

// Starts a read of the target window's active tab. Without an active tab the snapshot goes;
// on an internal page it goes too, with a message.
void refresh_site_data_for_active_tab();

// "https://a.example:8443" of "https://a.example:8443/x?y"; the text itself when it has no
// scheme.
std::string origin_of_url(std::string_view url);

}  // namespace orbitnest::mac
