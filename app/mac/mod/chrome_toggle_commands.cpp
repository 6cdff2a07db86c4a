/*
 * Carries out the commands that change a window's chrome: the layout, the sidebar, the two bars
 * beside the page, the theme and the bookmark editor. A command gets its window from ui_rc, does
 * nothing when there is none, and changes the state while it holds the window. Work that reaches
 * other windows, opens a menu or moves the focus waits until that hold has ended and uses copies
 * or references gathered under it. Settings are saved from the acting window first, then handed to
 * every window through apply_config_to_all_windows.
 */
#include "app/mac/mod/chrome_toggle_commands.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/factories.h"
#include "core/newtab/newtab.h"
#include "core/persistence/url_helpers.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

struct LayoutChoice {
  std::string_view title;
  std::string_view symbol;
};
// A row's index is the layout's number: set_sidebar_position casts it to config::SidebarPosition,
// and the menu stores it as the item's tag. Reordering the rows would change what a choice means,
// and row 1 must stay the top tabs because position 1 hides the sidebar.
constexpr std::array<LayoutChoice, 3> kLayouts = {{
    {"Left Sidebar", "sidebar.left"},
    {"Top Tabs (Chrome)", "rectangle.topthird.inset.filled"},
    {"Right Sidebar", "sidebar.right"},
}};

// Flips one of the window's chrome flags and lays the window out again.
void toggle_flag(bool state::BrowserStore::*flag, bool save_session) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto ui = handle->take();
  ui->store.*flag = !(ui->store.*flag);
  // The agent drawer passes false here, so toggling it alone writes no session.
  if (save_session)
    ui->save_session_snapshot();
  ui->relayout();
  ui->refresh_all();
}

}  // namespace

// Gives an empty view for 3 and above. The names are literals, so the view never dangles.
std::string_view sidebar_position_name(std::uint8_t position) {
  return position < kLayouts.size() ? kLayouts[position].title : std::string_view{};
}

void apply_config_to_all_windows(const config::AppConfig& config, bool reload_newtab_pages) {
  // The request path's privacy settings, the sync folder and every window change together.
  sync_config_across_windows(config, reload_newtab_pages);
}

void set_sidebar_position(std::uint8_t position) {
  if (position >= kLayouts.size())
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  const std::string name(kLayouts[position].title);
  config::AppConfig copy;
  WindowId acting = 0;
  {
    // The hold ends with this block because the loop below takes windows one by one, and this
    // window can be among them.
    auto ui = handle->take();
    ui->config.sidebar_position = static_cast<config::SidebarPosition>(position);
    report_save(kSettingsStore, ui->config.save());
    ui->settings_status = fmt::format("Layout switched to {}.", name);
    acting = ui->window_id;
    copy = ui->config;
  }
  // The top tab bar takes the sidebar's place; a sidebar layout shows it in every window.
  const bool sidebar_shown = position != 1;
  for (WindowId id : all_window_ids()) {
    // An id without a window any more is skipped.
    if (BrowserUiHandle other = ui_for_id(id)) {
      auto ui = other->take();
      ui->store.sidebar_open = sidebar_shown;
      ui->save_session_snapshot();
    }
  }
  apply_config_to_all_windows(copy, false);
  show_status_toast(acting, fmt::format("Layout: {}", name));
}

Ref<NSMenu> build_layout_menu(config::SidebarPosition current, const Ref<ObActionTarget>& target) {
  auto menu = NSMenu::create("Layout");
  // AppKit would otherwise decide by itself which items are enabled.
  menu->autoenables_items = false;
  menu->minimum_width = 200;
  for (std::size_t i = 0; i < kLayouts.size(); ++i) {
    auto item = NSMenuItem::create(kLayouts[i].title, Selector("selectSidebarPositionAction:"), "");
    item->set_tag(static_cast<std::int64_t>(i));
    item->set_target(target);
    item->image = window::sf_symbol(kLayouts[i].symbol, NSImageSymbolScale::small, 12,
                                    NSFontWeight::medium);
    if (static_cast<std::size_t>(current) == i)
      item->state = NSControlStateValueOn;
    menu->add_item(item);
  }
  return menu;
}

// The menu is built under the hold but popped up after it: the pop-up call returns only once the
// menu closes, and the chosen action needs to take the window itself.
void open_layout_menu(NSView* anchor) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  Ref<NSMenu> menu;
  Ref<NSView> visible_button;
  {
    auto ui = handle->take();
    const bool top = ui->config.sidebar_position == config::SidebarPosition::Top;
    // The button the user can see: with the sidebar hidden its own button is hidden too.
    if (top && ui->top_tab_bar)
      visible_button = ui->top_tab_bar->layout_button;
    else if (ui->store.sidebar_open && ui->sidebar)
      visible_button = ui->sidebar->layout_button;
    else if (ui->toolbar)
      visible_button = ui->toolbar->sidebar_button;
    menu = build_layout_menu(ui->config.sidebar_position, ui->action_target);
  }
  // A given anchor wins over the button found above.
  NSView* view = anchor != nullptr ? anchor : visible_button.get();
  if (view == nullptr)
    return;
  // The point is in the view's own coordinates; a height of 24 gives y = 28.
  menu->pop_up_menu_positioning_item(nullptr, {0, view->frame().height + 4}, view);
}

void toggle_sidebar() {
  toggle_flag(&state::BrowserStore::sidebar_open, true);
}

void toggle_bookmarks_bar() {
  toggle_flag(&state::BrowserStore::bookmarks_bar_open, true);
}

void toggle_agent_drawer() {
  toggle_flag(&state::BrowserStore::agent_drawer_open, false);
}

void toggle_theme() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig copy;
  {
    auto ui = handle->take();
    // Any mode other than Dark becomes Dark.
    ui->config.theme_mode = ui->config.theme_mode == config::ThemeMode::Dark
                                ? config::ThemeMode::Light
                                : config::ThemeMode::Dark;
    report_save(kSettingsStore, ui->config.save());
    copy = ui->config;
  }
  apply_config_to_all_windows(copy, true);
}

void start_bookmark_editor(bool edit, std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string title, url, folder;
  Ref<NSTextField> focus;
  Ref<NSWindow> window;
  {
    auto ui = handle->take();
    ui->store.sidebar_open = true;
    // An edit whose index is past the end falls through to adding a bookmark.
    if (edit && index < ui->bookmarks.entries.size()) {
      const auto& entry = ui->bookmarks.entries[index];
      title = entry.title;
      url = entry.url;
      folder = entry.folder;
      ui->bookmark_editor_url = entry.url;
    } else {
      const auto active = ui->store.active_tab_id();
      const state::TabMeta* tab = active ? ui->store.tab(*active) : nullptr;
      // Otherwise the editor opens with blank fields.
      if (tab != nullptr && persistence::is_trackable_url(tab->url)) {
        title = tab->title;
        url = tab->url;
      }
      ui->bookmark_editor_url = std::string();
    }
    ui->relayout();
    ui->refresh_all();
    if (ui->sidebar) {
      ui->sidebar->set_bookmark_editor_visible(true, title, url, folder);
      // The URL field gets the focus only when a title is there and the address is missing.
      focus = !title.empty() && url.empty() ? ui->sidebar->bookmark_url_field
                                            : ui->sidebar->bookmark_title_field;
    }
    window = ui->window;
  }
  if (focus && window) {
    // Changing the first responder can call delegates at once, so it happens with the window
    // released; the references keep both objects alive until then.
    window->make_first_responder(focus.get());
    focus->select_text(nullptr);
  }
}

}  // namespace orbitnest::mac
