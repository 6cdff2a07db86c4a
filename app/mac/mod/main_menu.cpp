/*
 * Builds the menu bar tree and returns it; putting it on screen is left to the caller.
 * build_main_menu creates an empty menu, adds a titled header with a submenu for each heading, and
 * passes that submenu to its builder, which fills it through add_menu_item in the order the items
 * appear. Actions are selector names, sent to the menu target, to the application object, or to
 * whatever has focus when no target is set. Many key equivalents repeat keys of the browser's
 * shortcut table, whose commands win on a key press, so a changed key has to be changed in both
 * places.
 */
#include "app/mac/mod/main_menu.h"

#include <string>

#include <fmt/format.h>

#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr std::uint64_t kNone = 0;
constexpr std::uint64_t kCmd = NSEventModifierFlagCommand;
constexpr std::uint64_t kShift = NSEventModifierFlagShift;
constexpr std::uint64_t kOpt = NSEventModifierFlagOption;
constexpr std::uint64_t kCtrl = NSEventModifierFlagControl;

// One submenu under a header item of the same title; the header has no action.
Ref<NSMenu> add_submenu(NSMenu& main_menu, std::string_view title) {
  auto header = NSMenuItem::create(title, std::nullopt, "");
  auto submenu = NSMenu::create(title);
  // The header keeps the submenu and the caller gets the same object, so items added after this
  // call still show up under the title.
  header->submenu = submenu;
  main_menu.add_item(header);
  return submenu;
}

void add_separator(NSMenu& menu) {
  menu.add_item(NSMenuItem::separator_item());
}

void build_app_submenu(NSMenu& menu, const Ref<NSObject>& target, const Ref<NSObject>& app) {
  // About and Quit use selectors that NSApplication itself implements, so they go to the
  // application object; the rest of this menu goes to the browser's own target.
  add_menu_item(menu, "About orbitnest", "orderFrontStandardAboutPanel:", "", kNone, app);
  add_menu_item(menu, "Check for Updates...", "checkForUpdatesAction:", "", kNone, target);
  add_separator(menu);
  add_menu_item(menu, "Settings...", "openBrowserSettingsAction:", ",", kCmd, target);
  add_separator(menu);
  // Cmd+Q has no row in the shortcut table, so this key equivalent is what quits from the
  // keyboard.
  add_menu_item(menu, "Quit orbitnest", "terminate:", "q", kCmd, app);
}

void build_file_submenu(NSMenu& menu, const Ref<NSObject>& target) {
  // Cmd+T is also in the shortcut table, whose command takes the press first; the selector here
  // mainly serves a click on the item.
  add_menu_item(menu, "New Tab", "newTabAction:", "t", kCmd, target);
  add_menu_item(menu, "New Window", "newWindowAction:", "n", kCmd, target);
  add_menu_item(menu, "New Private Window", "newPrivateWindowAction:", "n", kCmd | kShift, target);
  add_menu_item(menu, "Close Tab", "closeActiveTabAction:", "w", kCmd, target);
  add_menu_item(menu, "Close Other Tabs", "closeOtherTabsAction:", "", kNone, target);
  add_menu_item(menu, "Reopen Closed Tab", "reopenClosedTabAction:", "t", kCmd | kShift, target);
  add_separator(menu);
  add_menu_item(menu, "Print...", "printPageAction:", "p", kCmd, target);
  add_menu_item(menu, "Save Page as PDF...", "savePageAsPdfAction:", "s", kCmd | kShift, target);
  add_separator(menu);
  add_menu_item(menu, "Pin / Unpin Tab", "togglePinActiveTabAction:", "p", kCmd | kShift, target);
  add_menu_item(menu, "Mute / Unmute Tab", "toggleMuteActiveTabAction:", "m", kCmd, target);
  add_menu_item(menu, "New Space", "startAddSpaceAction:", "", kNone, target);
}

void build_edit_submenu(NSMenu& menu, const Ref<NSObject>& target) {
  // No target: these go to the first responder, so they edit the focused field.
  const Ref<NSObject> first_responder;
  add_menu_item(menu, "Undo", "undo:", "z", kCmd, first_responder);
  // Redo shares its letter with Undo and differs only in the mask. Letters are written in lower
  // case with kShift stated, the same form the shortcut table uses.
  add_menu_item(menu, "Redo", "redo:", "z", kCmd | kShift, first_responder);
  add_separator(menu);
  add_menu_item(menu, "Cut", "cut:", "x", kCmd, first_responder);
  add_menu_item(menu, "Copy", "copy:", "c", kCmd, first_responder);
  add_menu_item(menu, "Copy Current URL", "copyCurrentUrlAction:", "c", kCmd | kShift, target);
  add_menu_item(menu, "Paste", "paste:", "v", kCmd, first_responder);
  add_menu_item(menu, "Select All", "selectAll:", "a", kCmd, first_responder);
  add_separator(menu);
  add_menu_item(menu, "Find in Page...", "openFindBarAction:", "f", kCmd, target);
  add_menu_item(menu, "Find Next", "findNextAction:", "g", kCmd, target);
  add_menu_item(menu, "Find Previous", "findPrevAction:", "g", kCmd | kShift, target);
}

void build_view_submenu(NSMenu& menu, const Ref<NSObject>& target) {
  add_menu_item(menu, "Toggle Sidebar", "toggleSidebarAction:", "\\", kCmd, target);
  add_separator(menu);
  // The three layout items share one selector, so the tag is what tells its handler which was
  // chosen: 0 left, 1 top, 2 right. Reordering the items is harmless as long as each keeps its
  // tag.
  add_menu_item(menu, "Layout: Left Sidebar", "selectSidebarPositionAction:", "", kNone, target, 0);
  add_menu_item(menu, "Layout: Top Tabs (Chrome)", "selectSidebarPositionAction:", "", kNone,
                target, 1);
  add_menu_item(menu, "Layout: Right Sidebar", "selectSidebarPositionAction:", "", kNone, target,
                2);
  add_separator(menu);
  add_menu_item(menu, "Toggle Split View", "toggleSplitViewAction:", "\\", kCmd | kShift, target);
  add_menu_item(menu, "Swap Split Panes", "swapSplitPanesAction:", "", kNone, target);
  add_menu_item(menu, "Show / Hide Bookmarks Bar", "toggleBookmarksBarAction:", "b", kCmd | kShift,
                target);
  add_menu_item(menu, "Toggle Agent Drawer", "toggleAgentDrawerAction:", "a", kCmd | kShift,
                target);
  add_menu_item(menu, "Toggle Theme", "toggleThemeAction:", "", kNone, target);
  add_separator(menu);
  // Shown with =, which needs no Shift on a US keyboard. The shortcut table also accepts + with
  // and without Shift, so those presses zoom in though the menu does not list them.
  add_menu_item(menu, "Zoom In", "zoomInAction:", "=", kCmd, target);
  add_menu_item(menu, "Zoom Out", "zoomOutAction:", "-", kCmd, target);
  add_menu_item(menu, "Actual Size", "zoomResetAction:", "0", kCmd, target);
  add_separator(menu);
  add_menu_item(menu, "Reload Page", "reloadOrStopAction:", "r", kCmd, target);
  add_menu_item(menu, "Hard Reload (Ignore Cache)", "reloadIgnoreCacheAction:", "r", kCmd | kOpt,
                target);
  add_menu_item(menu, "Toggle Reader Mode", "toggleReaderModeAction:", "r", kCmd | kShift, target);
  add_menu_item(menu, "View Page Source", "viewPageSourceAction:", "u", kCmd | kOpt, target);
  add_menu_item(menu, "Inspect Element", "openDevToolsAction:", "i", kCmd | kOpt, target);
}

void build_navigate_submenu(NSMenu& menu, const Ref<NSObject>& target) {
  // A row has no tag, so the items that need one, the numbered spaces and tabs, are added by the
  // loops further down.
  struct Row {
    const char* title;
    const char* action;
    const char* key;
    std::uint64_t modifiers;
  };
  static constexpr Row kRows[] = {
      {"Command Palette...", "toggleCommandPaletteAction:", "k", kCmd},
      {"Search Tabs Across Spaces", "openTabSearchPaletteAction:", "k", kCmd | kShift},
      {"Clean Duplicate Tabs", "cleanDuplicateTabsAction:", "", kNone},
      {"Save Session Preset...", "saveSessionPresetAction:", "", kNone},
      {"Focus Address Bar", "focusOmnibarAction:", "l", kCmd},
      {"Bookmark Page", "toggleBookmarkAction:", "d", kCmd},
      {"Show History", "openHistorySectionAction:", "y", kCmd},
      {"Show Bookmarks", "openBookmarksSectionAction:", "o", kCmd | kShift},
      {"Show Downloads", "openDownloadsSectionAction:", "j", kCmd | kShift},
      {"Autofill Saved Login", "autofillActiveTabAction:", "l", kCmd | kShift},
      {"Translate Page with AI", "translatePageWithAiAction:", "", kNone},
      {"Save to Reading List", "saveReadingListAction:", "e", kCmd | kShift},
      {"Picture-in-Picture", "togglePipActiveTabAction:", "p", kCmd | kOpt},
      {"Screenshot Visible Area", "captureScreenshotVisibleAction:", "s", kCmd | kOpt},
      {"Screenshot Full Page", "captureScreenshotFullAction:", "s", kCmd | kOpt | kShift},
      {"Auto-Group Tabs by Domain", "autoGroupTabsAction:", "", kNone},
      {"Inspect Site Data...", "openSiteDataSettingsAction:", "", kNone},
      {"Set as Default Browser", "setDefaultBrowserAction:", "", kNone},
      {"Sleep Inactive Tabs", "sleepInactiveTabsAction:", "", kNone},
      {"Clear Browsing Data...", "openClearBrowsingDataAction:", "", kNone},
  };
  for (const Row& row : kRows)
    add_menu_item(menu, row.title, row.action, row.key, row.modifiers, target);
  add_separator(menu);
  add_menu_item(menu, "Open Downloads Folder", "openDownloadsAction:", "", kNone, target);
  add_menu_item(menu, "Back", "goBackAction:", "[", kCmd, target);
  add_menu_item(menu, "Forward", "goForwardAction:", "]", kCmd, target);
  add_separator(menu);
  // Nine items are built whatever number of spaces exists. Space 3 gets key 3 with Ctrl and tag 2,
  // the same zero-based index handle_shortcut_key makes from that digit.
  for (int n = 1; n <= 9; ++n) {
    add_menu_item(menu, fmt::format("Space {}", n), "switchSpaceIndexAction:", std::to_string(n),
                  kCtrl, target, n - 1);
  }
  add_separator(menu);
  // The digits are used a second time here, with Cmd in place of Ctrl; Tab 9 carries tag 8.
  for (int n = 1; n <= 9; ++n) {
    add_menu_item(menu, fmt::format("Tab {}", n), "switchTabIndexAction:", std::to_string(n), kCmd,
                  target, n - 1);
  }
}

}  // namespace

Ref<NSMenuItem> add_menu_item(NSMenu& menu,
                              std::string_view title,
                              const Selector& action,
                              std::string_view key_equivalent,
                              std::uint64_t modifier_mask,
                              const Ref<NSObject>& target,
                              std::int64_t tag) {
  auto item = NSMenuItem::create(title, action, key_equivalent);
  // Set on each item because AppKit gives a new item the Command mask. Left at that, Space 1 would
  // answer to Cmd+1, the key of Tab 1.
  item->key_equivalent_modifier_mask = modifier_mask;
  item->set_tag(tag);
  // With no target set, AppKit looks for a responder that handles the action, starting at the
  // focused view. The Edit menu relies on this for Cut, Copy and Paste.
  if (target)
    item->set_target(target);
  menu.add_item(item);
  return item;
}

Ref<NSMenu> build_main_menu(const Ref<NSObject>& menu_target, const Ref<NSObject>& application) {
  auto main_menu = NSMenu::create("MainMenu");
  // AppKit treats the first submenu of the main menu as the application menu, so this one must
  // stay in front.
  build_app_submenu(*add_submenu(*main_menu, "orbitnest"), menu_target, application);
  build_file_submenu(*add_submenu(*main_menu, "File"), menu_target);
  build_edit_submenu(*add_submenu(*main_menu, "Edit"), menu_target);
  build_view_submenu(*add_submenu(*main_menu, "View"), menu_target);
  build_navigate_submenu(*add_submenu(*main_menu, "Navigate"), menu_target);
  return main_menu;
}

}  // namespace orbitnest::mac
