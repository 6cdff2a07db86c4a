/*
 * Decides what a key press does in the browser and whether it is used up here. handle_browser_key
 * gives way to a waiting question, sends a popup window's keys to handle_popup_key, makes the key
 * window's browser window the active one, tries the Escape chain, and then calls
 * handle_shortcut_key. That looks up Tab, the kShortcuts table, the digits and the arrows in that
 * order, and run_row settles whether a held key repeats its command. WaitingQuestion objects and
 * question_waiting share one counter, which closes the handle_browser_key path while it is above
 * zero.
 */
#include "app/mac/mod/keyboard_shortcuts.h"
#include "platform/base/text.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/mod/downloads_commands.h"
#include "app/mac/mod/escape_chain.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/page_extras.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/section_commands.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

using appkit::NSApplication;
using appkit::NSEventModifierFlagCommand;
using appkit::NSEventModifierFlagControl;
using appkit::NSEventModifierFlagOption;
using appkit::NSEventModifierFlagShift;
using appkit::NSWindow;

constexpr std::uint64_t kCmd = NSEventModifierFlagCommand;
constexpr std::uint64_t kShift = NSEventModifierFlagShift;
constexpr std::uint64_t kOpt = NSEventModifierFlagOption;
constexpr std::uint64_t kCtrl = NSEventModifierFlagControl;
// Masking with this set drops the other flags an event can carry, such as Caps Lock or the
// function and numeric-pad flags AppKit sets on arrow keys. Modifiers are compared for equality
// below, so an extra flag would keep Cmd+Opt+Up from matching kCmd | kOpt.
constexpr std::uint64_t kModifierKeys = kCmd | kShift | kOpt | kCtrl;

// The key is written in lower case, because handle_shortcut_key lowers the typed character before
// comparing; an upper-case letter here would match no press. The modifiers are the exact set, so a
// Cmd row does not answer to Cmd+Shift.
struct Shortcut {
  char key;
  std::uint64_t modifiers;
  // An auto-repeated press runs the command again; otherwise it is swallowed.
  bool repeats;
  // A plain function pointer, so a row's lambda can capture nothing; commands that need a value
  // from the press, such as the digit keys, are handled outside the table.
  void (*run)();
};

// Ctrl+Tab: the next tab in most-recently-used order of the active space.
void step_mru_tab(bool backward) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> next;
  {
    // The block ends the hold on the window's state before activate_tab runs, which leaves the
    // state free for that call.
    auto ui = handle->take();
    next = ui->store.next_mru_tab(backward);
  }
  if (next)
    activate_tab(*next);
}

void move_active_tab(std::int64_t offset) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> active;
  {
    auto ui = handle->take();
    active = ui->store.active_tab_id();
  }
  if (active)
    move_tab_relative(*active, offset);
}

// No pair of key and modifiers stands twice, so the order of rows does not change which one
// matches. Zoom in has four rows because Shift can turn the = key into +, and both characters are
// accepted with and without Shift.
constexpr Shortcut kShortcuts[] = {
    {',', kCmd, false, [] { open_browser_settings_category(0); }},
    {'e', kCmd | kShift, false, [] { save_active_tab_to_reading_list(); }},
    {'l', kCmd, true, [] { focus_omnibar(); }},
    {'l', kCmd | kShift, false, [] { autofill_login_active_tab(); }},
    {'n', kCmd, false, [] { create_browser_window(false, std::nullopt, false); }},
    {'n', kCmd | kShift, false, [] { create_browser_window(true, std::nullopt, false); }},
    {'p', kCmd, false, [] { print_active_tab(); }},
    {'p', kCmd | kShift, false, [] { toggle_pin_active_tab(); }},
    {'p', kCmd | kOpt, false, [] { toggle_picture_in_picture_active(); }},
    {'r', kCmd, false, [] { reload_or_stop(); }},
    {'r', kCmd | kShift, false, [] { toggle_reader_mode_active_tab(); }},
    {'r', kCmd | kOpt, false, [] { reload_ignore_cache(); }},
    {'s', kCmd | kShift, false, [] { save_active_tab_as_pdf(); }},
    {'s', kCmd | kOpt, false, [] { capture_active_screenshot(false); }},
    {'s', kCmd | kOpt | kShift, false, [] { capture_active_screenshot(true); }},
    {'t', kCmd, false, [] { open_new_tab_in_omnibar(); }},
    {'t', kCmd | kShift, false, [] { reopen_closed_tab(); }},
    {'u', kCmd | kOpt, false, [] { view_source_active_tab(); }},
    {'w', kCmd, false, [] { close_active_tab(); }},
    // Close Window: the key window's own window (not a panel of it), as its close button does.
    {'w', kCmd | kShift, false, [] {
       NSWindow* window = NSApplication::shared().key_window();
       while (window != nullptr && window->parent_window() != nullptr)
         window = window->parent_window();
       if (window != nullptr)
         window->perform_close();
     }},
    {'+', kCmd, true, [] { zoom_active_tab(1); }},
    {'+', kCmd | kShift, true, [] { zoom_active_tab(1); }},
    {'=', kCmd, true, [] { zoom_active_tab(1); }},
    {'=', kCmd | kShift, true, [] { zoom_active_tab(1); }},
    {'-', kCmd, true, [] { zoom_active_tab(-1); }},
    {'0', kCmd, true, [] { zoom_active_tab(0); }},
    {'[', kCmd, true, [] { go_back(); }},
    {']', kCmd, true, [] { go_forward(); }},
    {'\\', kCmd, false, [] { toggle_sidebar(); }},
    {'\\', kCmd | kShift, false, [] { toggle_split_view(); }},
    {'b', kCmd | kShift, false, [] { toggle_bookmarks_bar(); }},
    {'c', kCmd | kShift, false, [] { copy_current_url(); }},
    {'d', kCmd, false, [] { toggle_bookmark_active_tab(); }},
    {'f', kCmd, false, [] { open_find_bar(); }},
    {'g', kCmd, true, [] { run_find_in_page(true, true); }},
    {'g', kCmd | kShift, true, [] { run_find_in_page(false, true); }},
    {'i', kCmd | kOpt, false, [] { open_devtools_active_tab(); }},
    {'j', kCmd | kShift, false, [] { toggle_or_open_sidebar_section(3); }},
    {'k', kCmd, false, [] { toggle_command_palette(); }},
    {'k', kCmd | kShift, false, [] { open_command_palette_with_prefix("@tabs ", false); }},
    {'m', kCmd, false, [] { toggle_mute_active_tab(); }},
    {'o', kCmd | kShift, false, [] { toggle_or_open_sidebar_section(1); }},
    {'y', kCmd, false, [] { toggle_or_open_sidebar_section(2); }},
    // Last, as the table lists them: the agent drawer and the digits.
    {'a', kCmd | kShift, false, [] { toggle_agent_drawer(); }},
};

// Example: holding Cmd+T sends one press and then repeats. The first runs the command; the rest
// come with is_repeat true and repeats false, so the command is skipped, but true is still
// returned and the key goes no further.
bool run_row(bool repeats, bool is_repeat, auto&& command) {
  if (repeats || !is_repeat)
    command();
  return true;
}

// A count and not a flag, since questions can overlap: with two open and one answered it falls
// from 2 to 1, and keys stay blocked.
int g_waiting_questions = 0;

// The browser window whose window (or one of whose panels) is the key window.
std::optional<WindowId> key_browser_window() {
  NSWindow* key = NSApplication::shared().key_window();
  if (key == nullptr)
    return std::nullopt;
  for (NSWindow* w = key; w != nullptr; w = w->parent_window()) {
    for (const WindowId id : all_window_ids()) {
      BrowserUiHandle handle = ui_for_id(id);
      // A window whose state is already taken is passed over rather than taken a second time. If
      // no other window matches, the result is empty and ACTIVE_WINDOW_ID keeps its value.
      if (handle && !handle->is_taken() && handle->take()->window.get() == w)
        return id;
    }
  }
  return std::nullopt;
}

// The keys of a native popup window: they act on its page, never on the opener's window.
bool handle_popup_key(std::uint64_t popup_tab_id, const appkit::NSEvent& event) {
  const std::uint64_t modifiers = event.modifier_flags & kModifierKeys;
  std::string key = event.characters_ignoring_modifiers;
  if (key.size() != 1)
    return false;
  const char pressed = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  // May be empty; reload, back and forward then do nothing but still consume the key.
  auto browser = popup_browser(popup_tab_id);
  if (modifiers == kCmd && pressed == 'w')
    return run_row(false, event.is_a_repeat, [&] { close_popup_window(popup_tab_id, false); });
  if (modifiers == kCmd && pressed == 'r')
    return run_row(false, event.is_a_repeat, [&] {
      if (browser)
        browser->reload();
    });
  if (modifiers == kCmd && pressed == '[')
    return run_row(true, event.is_a_repeat, [&] {
      if (browser)
        browser->go_back();
    });
  if (modifiers == kCmd && pressed == ']')
    return run_row(true, event.is_a_repeat, [&] {
      if (browser)
        browser->go_forward();
    });
  if (pressed == 'n' && (modifiers == kCmd || modifiers == (kCmd | kShift)))
    return handle_shortcut_key(event);
  return false;
}

}  // namespace

// Copying is deleted, so each object adds one here and takes one back in its destructor, even when
// the waiting code leaves early.
WaitingQuestion::WaitingQuestion() {
  ++g_waiting_questions;
}

WaitingQuestion::~WaitingQuestion() {
  --g_waiting_questions;
}

bool question_waiting() {
  return NSApplication::shared().modal_event_filter || g_waiting_questions > 0;
}

bool handle_browser_key(const appkit::NSEvent& event) {
  if (event.type != appkit::NSEventType::key_down)
    return false;
  if (question_waiting())
    return false;
  if (const auto popup = active_key_popup_tab_id())
    return handle_popup_key(*popup, event);
  // With no browser window behind the key window, the active one stays as it was. This comes
  // before the Escape chain and the table so that both act on the window the user is typing in.
  if (const auto window = key_browser_window())
    ACTIVE_WINDOW_ID = *window;
  if (event.key_code == appkit::NSKeyCode::escape && !event.is_a_repeat &&
      run_escape_chain(ui_rc()))
    return true;
  return handle_shortcut_key(event);
}

bool handle_shortcut_key(const appkit::NSEvent& event) {
  if (event.type != appkit::NSEventType::key_down)
    return false;
  const std::uint64_t modifiers = event.modifier_flags & kModifierKeys;

  // The Tab rows come before any character row.
  if (event.key_code == appkit::NSKeyCode::tab) {
    if (modifiers == kCtrl)
      return run_row(true, event.is_a_repeat, [] { step_mru_tab(false); });
    if (modifiers == (kCtrl | kShift))
      return run_row(true, event.is_a_repeat, [] { step_mru_tab(true); });
  }

  // Shift makes a letter arrive in upper case: Cmd+Shift+T comes as T, is lowered to t, and then
  // matches the t row with kCmd | kShift.
  const std::string key = text::to_ascii_lower(event.characters_ignoring_modifiers);
  if (key.size() == 1) {
    const char pressed = key[0];
    for (const Shortcut& row : kShortcuts) {
      if (row.key == pressed && row.modifiers == modifiers)
        return run_row(row.repeats, event.is_a_repeat, row.run);
    }
    if (pressed >= '1' && pressed <= '9') {
      // Turns the digit into a zero-based index: 1 gives 0 and 9 gives 8. The digit 0 is outside
      // the range and belongs to the zoom reset row.
      const std::size_t index = static_cast<std::size_t>(pressed - '1');
      if (modifiers == kCmd)
        return run_row(true, event.is_a_repeat, [index] { switch_tab_by_index(index); });
      if (modifiers == kCtrl)
        return run_row(true, event.is_a_repeat, [index] { switch_space_by_index(index); });
    }
  }

  // Arrows are told apart by key code, not by character. Neither repeats, so holding the key moves
  // the tab once.
  if (modifiers == (kCmd | kOpt)) {
    if (event.key_code == appkit::NSKeyCode::up_arrow)
      return run_row(false, event.is_a_repeat, [] { move_active_tab(-1); });
    if (event.key_code == appkit::NSKeyCode::down_arrow)
      return run_row(false, event.is_a_repeat, [] { move_active_tab(1); });
  }
  return false;
}

}  // namespace orbitnest::mac
