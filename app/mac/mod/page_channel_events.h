#pragma once

// What a page reports over the page channel that changes its tab: the page's media state. UI
// thread only.

#include <cstdint>

namespace orbitnest::mac {

// The tab's page plays sound (`audible`) or shows a playing video (`has_video`); the window
// holding the tab shows it. Popup windows' ids, and tabs no window holds, change nothing.
void on_tab_media_state_change(std::uint64_t tab_id, bool audible, bool has_video);

}  // namespace orbitnest::mac
