// The sidebar's bookmark editor, the "Move to Folder" items of a bookmark's menu and the folder
// menus of the bookmarks bar.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/mod/library_actions.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/window/factories.h"
#include "platform/appkit/menu.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

// Closes the editor and lays the sidebar out again in the frame the window gave it, so the
// sidebar keeps the width the rest of the window is laid out around.
void hide_bookmark_editor(BrowserUi& ui) {
  if (ui.sidebar)
    ui.sidebar->set_bookmark_editor_visible(false, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

void start_add_bookmark_action(NSObject*) {
  start_bookmark_editor(false, 0);
}

void edit_bookmark_by_index_action(NSObject* sender) {
  if (const std::optional<std::size_t> index = index_tag_nil_first(sender))
    start_bookmark_editor(true, *index);
}

// Reads the fields, closes the editor, then updates the remembered bookmark or adds a new one. The
// store is changed and saved while the window state is held; the other windows are told after the
// block.
void commit_bookmark_editor_action(NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::vector<persistence::BookmarkEntry>> changed;
  {
    auto ui = handle->take();
    // Without a sidebar the three stay empty and the bookmark store decides what to make of them.
    std::string title, url, folder;
    if (ui->sidebar) {
      title = ui->sidebar->bookmark_title_field->string_value();
      url = ui->sidebar->bookmark_url_field->string_value();
      folder = ui->sidebar->bookmark_folder_field->string_value();
    }
    // Taking the address also clears it, so the next commit does not update this entry again by
    // mistake.
    const std::optional<std::string> old_url = std::exchange(ui->bookmark_editor_url, std::nullopt);
    hide_bookmark_editor(*ui);
    // An empty remembered address counts as none and leads to an add. The two calls order their
    // arguments differently: title before address to update, address before title to add.
    const bool edited = old_url && !old_url->empty()
                            ? ui->bookmarks.update_bookmark(*old_url, title, url, folder)
                            : ui->bookmarks.add_with_folder(url, title, folder);
    if (edited) {
      report_save(kBookmarksStore, ui->bookmarks.save());
      changed = ui->bookmarks.entries;
    } else {
      // Nothing was changed, so there is nothing to save or send out; this window alone is
      // redrawn.
      ui->refresh_all();
    }
  }
  if (changed)
    sync_bookmarks_across_windows(*changed);
  focus_active_browser();
}

void cancel_bookmark_editor_action(NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    ui->bookmark_editor_url.reset();
    hide_bookmark_editor(*ui);
  }
  focus_active_browser();
}

void move_bookmark_to_folder_action(NSObject* sender) {
  auto* item = dynamic_cast<NSMenuItem*>(sender);
  const std::optional<std::size_t> index = index_tag(sender);
  BrowserUiHandle handle = ui_rc();
  if (item == nullptr || !index || !handle)
    return;
  // The menu item's title is the folder name itself, except that "Root" stands for no folder.
  const std::string folder = item->title == "Root" ? std::string() : item->title;
  std::vector<persistence::BookmarkEntry> entries;
  {
    auto ui = handle->take();
    // The tag was set when the menu was built; a position now past the end changes nothing.
    if (*index >= ui->bookmarks.entries.size())
      return;
    // The store finds bookmarks by address, so the position is turned into one first.
    const std::string url = ui->bookmarks.entries[*index].url;
    if (!ui->bookmarks.set_folder(url, folder))
      return;
    report_save(kBookmarksStore, ui->bookmarks.save());
    entries = ui->bookmarks.entries;
  }
  sync_bookmarks_across_windows(entries);
}

void open_bookmark_folder_menu_action(NSObject* sender) {
  const std::optional<std::size_t> index = index_tag(sender);
  NSView* anchor = sender_view(sender);
  BrowserUiHandle handle = ui_rc();
  if (!index || !handle)
    return;
  std::string folder;
  std::vector<std::pair<std::size_t, std::string>> items;
  Ref<ObActionTarget> target;
  {
    auto ui = handle->take();
    const std::vector<std::string> folders = ui->bookmarks.folders();
    if (*index >= folders.size())
      return;
    folder = folders[*index];
    const auto& entries = ui->bookmarks.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Entries are compared trimmed, so one stored under "Work " is listed in the folder "Work".
      if (text::trim(entries[i].folder) != folder)
        continue;
      const std::string_view title = text::trim(entries[i].title);
      // The position is the one in the whole list, not within the folder: if entries 0 and 2 are
      // in it, the tags are 0 and 2. An entry without a title shows its address.
      items.emplace_back(i, window::truncate_title(title.empty() ? entries[i].url : title, 40));
    }
    target = ui->action_target;
  }
  if (anchor == nullptr || items.empty())
    return;
  // The pop-up runs until the user has chosen, so it is built and shown outside the block above,
  // with the window state released for the chosen action.
  auto menu = NSMenu::create(folder);
  // Otherwise AppKit would decide by itself which items are enabled.
  menu->autoenables_items = false;
  menu->minimum_width = 200;
  for (const auto& [bookmark, label] : items) {
    auto item = NSMenuItem::create(label, Selector("openBookmarkByIndexAction:"), "");
    item->set_target(target);
    item->set_tag(static_cast<std::int64_t>(bookmark));
    menu->add_item(item);
  }
  // Measured in the anchor's own coordinates: an anchor 24 high puts the menu at y = 28.
  menu->pop_up_menu_positioning_item(nullptr, {0, anchor->frame().height + 4}, anchor);
}

}  // namespace orbitnest::mac
