/*
 * Maps action selectors to page commands through one table, built on first use.
 * perform_page_action looks the selector up, makes the target window active if the entry asks for
 * it, and then runs the entry with the sender. Small adapters turn plain functions and functions
 * taking a tab id into one callable form, reading the tab from the sender's tag.
 * page_action_selectors lists the same table, so the names on offer and the names handled cannot
 * drift apart.
 */
#include "app/mac/mod/page_actions.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/site_info_menu.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/section_commands.h"
#include "app/mac/window/tab_row_view.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

// The sender's tag: a menu item's or a view's (a control's, a tab row's); none for anything
// else, a nil sender included.
std::optional<std::int64_t> sender_tag(NSObject* sender) {
  // A dynamic_cast of a null pointer gives null, so a nil sender falls through all three tests to
  // the empty result.
  if (auto* item = dynamic_cast<NSMenuItem*>(sender))
    return item->tag();
  // Tested before the general view case so that a tab row answers with its tab_id and not with the
  // view's own tag.
  if (auto* row = dynamic_cast<window::ObTabRowView*>(sender))
    return static_cast<std::int64_t>(row->tab_id);
  if (auto* view = dynamic_cast<NSView*>(sender))
    return view->tag();
  return std::nullopt;
}

// A tab id from the tag: 1 or more.
std::optional<std::uint64_t> tab_tag(NSObject* sender) {
  const auto tag = sender_tag(sender);
  // Zero and negative tags are dropped before the cast to unsigned, where -1 would turn into a
  // huge tab id.
  if (!tag || *tag < 1)
    return std::nullopt;
  return static_cast<std::uint64_t>(*tag);
}

// One table entry. activates_window says whether the target window becomes the active one before
// `run` is called; with false the command acts on whichever window is active already.
struct PageAction {
  bool activates_window = false;
  std::function<void(NSObject* sender)> run;
};

// Runs the command with the sender's tab tag, when it carries one.
std::function<void(NSObject*)> with_tab(void (*command)(std::uint64_t)) {
  // Captures the function pointer by value, so the callable stays valid in the static table after
  // this function returns. A sender without a usable tab id makes the action do nothing.
  return [command](NSObject* sender) {
    if (auto tab = tab_tag(sender))
      command(*tab);
  };
}

// Drops the sender, for commands that find their tab through the active window.
std::function<void(NSObject*)> plain(void (*command)()) {
  return [command](NSObject*) { command(); };
}

const std::map<std::string, PageAction, std::less<>>& page_actions() {
  // Built once, on the first call, and kept until the program ends, so references to it stay
  // valid. Keys must match the selector exactly, the closing colon included.
  static const std::map<std::string, PageAction, std::less<>> actions = {
      // Tab arrangement.
      {"reorderTabAction:",
       {true,
        [](NSObject* sender) {
          // Only a tab row carries a drop_index, so a menu item or another view as sender is
          // ignored here, even one with a valid tab tag.
          auto* row = dynamic_cast<window::ObTabRowView*>(sender);
          if (row != nullptr && row->tab_id >= 1)
            reorder_tab(row->tab_id, row->drop_index);
        }}},
      {"moveTabUpByTagAction:",
       {true, [](NSObject* sender) {
          // The offset is relative to the tab's present place: -1 is one up, and the next entry
          // passes 1 for one down.
          if (auto tab = tab_tag(sender))
            move_tab_relative(*tab, -1);
        }}},
      {"moveTabDownByTagAction:",
       {true, [](NSObject* sender) {
          if (auto tab = tab_tag(sender))
            move_tab_relative(*tab, 1);
        }}},
      {"togglePinTabByTagAction:", {false, with_tab(toggle_pin_tab)}},
      {"togglePinActiveTabAction:", {false, plain(toggle_pin_active_tab)}},
      {"duplicateTabByTagAction:", {false, with_tab(duplicate_tab)}},
      {"toggleMuteTabByTagAction:", {false, with_tab(toggle_mute_tab)}},
      {"toggleMuteActiveTabAction:", {false, plain(toggle_mute_active_tab)}},
      {"closeOtherTabsByTagAction:", {true, with_tab(close_other_tabs_for_id)}},
      {"closeTabsBelowByTagAction:", {true, with_tab(close_tabs_below)}},
      {"closeOtherTabsAction:", {true, plain(close_other_tabs_of_active_tab)}},
      {"cleanDuplicateTabsAction:", {true, plain(clean_duplicate_tabs_active_window)}},
      // Navigation, reload and zoom.
      {"goBackAction:", {false, plain(go_back)}},
      {"goForwardAction:", {false, plain(go_forward)}},
      {"reloadOrStopAction:", {true, plain(reload_or_stop)}},
      {"reloadIgnoreCacheAction:", {true, plain(reload_ignore_cache)}},
      {"zoomInAction:", {false, [](NSObject*) { zoom_active_tab(1); }}},
      {"zoomOutAction:", {false, [](NSObject*) { zoom_active_tab(-1); }}},
      {"zoomResetAction:", {false, [](NSObject*) { zoom_active_tab(0); }}},
      {"copyCurrentUrlAction:", {false, plain(copy_current_url)}},
      {"viewPageSourceAction:", {true, plain(view_source_active_tab)}},
      {"openDevToolsAction:", {false, plain(open_devtools_active_tab)}},
      {"setTabAutoReloadAction:",
       {true, [](NSObject* sender) {
          // Passes the raw tag, not tab_tag's result, because it holds a tab id and a number of
          // seconds packed together; set_tab_auto_reload_from_tag takes them apart.
          if (auto tag = sender_tag(sender))
            set_tab_auto_reload_from_tag(*tag);
        }}},
      // Printing, PDF and screenshots.
      {"printPageAction:", {true, plain(print_active_tab)}},
      {"savePageAsPdfAction:", {true, plain(save_active_tab_as_pdf)}},
      {"captureScreenshotVisibleAction:", {true, [](NSObject*) { capture_active_screenshot(false); }}},
      {"captureScreenshotFullAction:", {true, [](NSObject*) { capture_active_screenshot(true); }}},
      // Media, reader mode, picture in picture, bookmarks.
      {"openMediaHubAction:", {true, plain(open_media_hub_menu)}},
      {"jumpToMediaTabAction:", {true, with_tab(activate_tab)}},
      {"togglePlayPauseMediaTabAction:", {true, with_tab(toggle_play_pause_media_tab)}},
      {"togglePipMediaTabAction:", {true, with_tab(toggle_picture_in_picture)}},
      {"togglePipActiveTabAction:", {true, plain(toggle_picture_in_picture_active)}},
      {"toggleReaderModeAction:", {true, plain(toggle_reader_mode_active_tab)}},
      {"toggleBookmarkAction:", {false, plain(toggle_bookmark_active_tab)}},
      // Site information.
      {"openSiteInfoMenuAction:", {true, plain(open_site_info_menu)}},
      {"cycleCurrentSitePermissionAction:",
       {true, [](NSObject* sender) {
          // A nil sender counts as tag 0, while a sender that carries no tag gives -1, so the
          // command can tell the two apart.
          cycle_current_site_permission(sender == nullptr ? 0 : sender_tag(sender).value_or(-1));
        }}},
      {"clearCurrentSiteCookiesAction:", {true, plain(clear_current_site_cookies)}},
      {"toggleAdblockAction:", {false, plain(toggle_adblock)}},
      // Layout and chrome.
      {"openLayoutMenuAction:",
       {true, [](NSObject* sender) { open_layout_menu(dynamic_cast<NSView*>(sender)); }}},
      {"selectSidebarPositionAction:",
       {true, [](NSObject* sender) {
          // Here too a nil sender means 0, so position 0 is set. A sender without a tag gives -1,
          // which fails the range test below just as 3 would, and nothing changes. The test also
          // keeps the narrowing cast exact.
          const std::int64_t tag = sender == nullptr ? 0 : sender_tag(sender).value_or(-1);
          if (tag >= 0 && tag <= 2)
            set_sidebar_position(static_cast<std::uint8_t>(tag));
        }}},
      {"toggleSidebarAction:", {false, plain(toggle_sidebar)}},
      {"toggleBookmarksBarAction:", {false, plain(toggle_bookmarks_bar)}},
      {"toggleAgentDrawerAction:", {false, plain(toggle_agent_drawer)}},
      {"toggleThemeAction:", {false, plain(toggle_theme)}},
      {"openBookmarksSectionAction:", {false, [](NSObject*) { toggle_or_open_sidebar_section(1); }}},
      {"openHistorySectionAction:", {false, [](NSObject*) { toggle_or_open_sidebar_section(2); }}},
      {"openDownloadsSectionAction:", {false, [](NSObject*) { toggle_or_open_sidebar_section(3); }}},
  };
  return actions;
}

}  // namespace

// Returns the keys in the map's sorted order, not in the order the table is written. A new table
// entry shows up here without further work.
std::vector<Selector> page_action_selectors() {
  std::vector<Selector> selectors;
  for (const auto& [selector, action] : page_actions())
    selectors.push_back(selector);
  return selectors;
}

bool perform_page_action(const Selector& selector, NSObject* sender, WindowId target_window) {
  const auto& actions = page_actions();
  const auto found = actions.find(selector);
  // An unknown selector returns before the active window is touched, so a false result means
  // nothing was changed.
  if (found == actions.end())
    return false;
  // Has to happen before the command runs, since the commands look up the active window
  // themselves. An id of 0 or of a window that is gone leaves the active window as it was, and the
  // command still runs.
  if (found->second.activates_window && target_window != 0 && ui_for_id(target_window))
    ACTIVE_WINDOW_ID = target_window;
  found->second.run(sender);
  // True means the selector was found, not that the command had an effect: an entry that needs a
  // tab id also ends here when the sender has none.
  return true;
}

}  // namespace orbitnest::mac
