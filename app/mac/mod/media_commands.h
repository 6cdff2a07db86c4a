#pragma once

// Page tools: the media hub menu of the tabs that play sound, show video or are muted, play and
// pause, picture in picture, reader mode and bookmarking the active page. The scripts run in the
// page's main frame and are not waited for. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSMenu;
}

namespace orbitnest::mac {

class ObActionTarget;

struct MediaRow {
  std::uint64_t tab_id = 0;
  std::string title;
  bool muted = false;
  bool audible = false;
  bool video = false;
};
appkit::Ref<appkit::NSMenu> build_media_hub_menu(const std::vector<MediaRow>& rows,
                                                 const appkit::Ref<ObActionTarget>& target);
// Lists the active window's media tabs (all spaces) under the toolbar's media button.
void open_media_hub_menu();

// Pauses every playing video and audio element of the tab's page, or starts the first one when
// none plays.
void toggle_play_pause_media_tab(std::uint64_t tab_id);
// The page scripts, for the commands above.
std::string play_pause_media_js();
std::string picture_in_picture_js();

void toggle_picture_in_picture(std::uint64_t tab_id);
void toggle_picture_in_picture_active();
// Shows or removes the reading view in the window's theme and reader font size.
void toggle_reader_mode_for_tab(std::uint64_t tab_id);
void toggle_reader_mode_active_tab();
// Adds or removes the active page's bookmark, in every window.
void toggle_bookmark_active_tab();
// The same for the page of one tab, wherever it is (a split's other pane, a background window);
// `page_url` stands in for a tab the windows do not list (a popup window, the peek).
void toggle_bookmark_for_tab(std::uint64_t tab_id, std::string_view page_url);

}  // namespace orbitnest::mac
