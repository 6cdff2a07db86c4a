// The browser's own shortcuts as the user presses them: Control-Tab through the tabs in the
// order they were last used, Command-1 to 9 by position, and what holding a key down does.

#include "app/mac/mod/keyboard_shortcuts.h"

#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// Sends made-up key events through the shared application and checks which tab is active, how many
// tabs remain and which overlays stay open. ObApplication is created while globals are
// initialized, ahead of any test body, so that events pass through the browser's own application
// class. The fixture opens one window with four tabs, and its helpers aim each event at the key
// window, which need not be the window ACTIVE_WINDOW_ID names. One test calls handle_shortcut_key
// directly, because there the return value is what matters.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class KeyboardShortcuts : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    ASSERT_TRUE(kApplicationInstalled);
    create_browser_window(false, std::nullopt, false);
    // Four tabs in the active space: the start page, then a, b, c.
    auto ui = ui_rc()->take();
    // The start page takes position 1, so tabs[0], tabs[1] and tabs[2] are a, b and c at positions
    // 2, 3 and 4.
    start_page = ui->store.tabs.at(0).id;
    for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"})
      tabs.push_back(ui->store.create_tab(std::nullopt, url, false));
  }
  void TearDown() override {
    clean();
    AppKitTest::TearDown();
  }
  // Windows, stores and the data directory outlive a test, so this runs before each one, in case
  // something was left behind, and again after it.
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  // Needs an open window with an active tab, since the optional is dereferenced unchecked.
  static std::uint64_t active() { return *ui_rc()->take()->store.active_tab_id(); }
  static void control_tab(bool shift = false, bool repeat = false) {
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = NSApplication::shared().key_window();
    event.key_code = NSKeyCode::tab;
    event.modifier_flags = NSEventModifierFlagControl | (shift ? NSEventModifierFlagShift : 0);
    event.characters = event.characters_ignoring_modifiers = "\t";
    event.is_a_repeat = repeat;
    NSApplication::shared().send_event(event);
  }
  // Sets no key code, so a shortcut sent this way has to be recognised by its characters and
  // modifiers.
  static void key(std::string_view characters, std::uint64_t modifiers, bool repeat = false) {
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = NSApplication::shared().key_window();
    event.modifier_flags = modifiers | (1ull << 16);  // Caps Lock, which the table ignores
    event.characters = event.characters_ignoring_modifiers = std::string(characters);
    event.is_a_repeat = repeat;
    NSApplication::shared().send_event(event);
  }

  std::uint64_t start_page = 0;
  std::vector<std::uint64_t> tabs;
};

TEST_F(KeyboardShortcuts, ControlTabGoesBackToTheTabsLastUsed) {
  activate_tab(tabs[0]);
  activate_tab(tabs[2]);
  activate_tab(tabs[1]);  // used last: b, then c, then a

  // Most recent first, the order is b, c, a, start page. Stepping to c moves it to the front (c,
  // b, a, start page), which is why the second press returns to b instead of going on to a.
  control_tab();
  EXPECT_EQ(active(), tabs[2]) << "the tab used before this one";
  control_tab();
  EXPECT_EQ(active(), tabs[1]) << "and back again";
  // The order is b, c, a, start page again. A backward step wraps from the front to the end, and
  // the start page then leads: start page, b, c, a. The next forward step therefore lands on b.
  control_tab(/*shift=*/true);
  EXPECT_EQ(active(), start_page) << "Control-Shift-Tab steps the other way: the least recent";
  control_tab(false, /*repeat=*/true);
  EXPECT_EQ(active(), tabs[1]) << "holding the keys keeps stepping";
}

TEST_F(KeyboardShortcuts, CommandDigitsPickTheTabAtThatPosition) {
  key("2", NSEventModifierFlagCommand);
  EXPECT_EQ(active(), tabs[0]);
  key("4", NSEventModifierFlagCommand);
  EXPECT_EQ(active(), tabs[2]);
  key("9", NSEventModifierFlagCommand);
  EXPECT_EQ(active(), tabs[2]) << "no ninth tab: nothing happens";
  key("1", NSEventModifierFlagControl | NSEventModifierFlagCommand);
  EXPECT_EQ(active(), tabs[2]) << "the modifier set must match exactly";
}

TEST_F(KeyboardShortcuts, HoldingCommandWClosesOneTab) {
  activate_tab(tabs[1]);
  // Takes the state anew on every call, so no lease is held while a key is being handled.
  const auto count = [] { return ui_rc()->take()->store.tabs.size(); };
  const std::size_t before = count();
  key("w", NSEventModifierFlagCommand);
  key("w", NSEventModifierFlagCommand, /*repeat=*/true);
  key("w", NSEventModifierFlagCommand, /*repeat=*/true);
  // The first press closes b, and the two repeats must not go on to close its neighbours.
  EXPECT_EQ(count(), before - 1);
}

TEST_F(KeyboardShortcuts, KeysTheTableDoesNotNameGoOnToTheMenuAndTheWindow) {
  NSEvent event;
  event.type = NSEventType::key_down;
  event.modifier_flags = NSEventModifierFlagCommand;
  event.characters = event.characters_ignoring_modifiers = "q";
  // False tells the caller that the key was not consumed. The same event object is changed in
  // place for each case below.
  EXPECT_FALSE(handle_shortcut_key(event));
  event.characters = event.characters_ignoring_modifiers = "s";
  EXPECT_FALSE(handle_shortcut_key(event)) << "Command-S alone is AppKit's";
  event.modifier_flags = NSEventModifierFlagControl;
  event.characters = event.characters_ignoring_modifiers = "0";
  EXPECT_FALSE(handle_shortcut_key(event)) << "Control-0 is no space";
  // Command-W closes a tab on key down, so here the event type alone makes the difference.
  event.type = NSEventType::key_up;
  event.modifier_flags = NSEventModifierFlagCommand;
  event.characters = event.characters_ignoring_modifiers = "w";
  EXPECT_FALSE(handle_shortcut_key(event));
}

void escape() {
  NSEvent event;
  event.type = NSEventType::key_down;
  event.window = NSApplication::shared().key_window();
  event.key_code = NSKeyCode::escape;
  event.characters = event.characters_ignoring_modifiers = "\x1b";
  NSApplication::shared().send_event(event);
}

TEST_F(KeyboardShortcuts, EscapeClosesTheInnermostOverlayOfTheKeyWindow) {
  const WindowId first = ACTIVE_WINDOW_ID;
  create_browser_window(false, std::nullopt, false);
  const WindowId second = ACTIVE_WINDOW_ID;
  // The first window is key, though the second is the active one.
  ui_for_id(first)->take()->window->make_key_and_order_front();
  // Set by hand after the first window was made key, so that the key window and the active one
  // differ whatever that call did to this global.
  ACTIVE_WINDOW_ID = second;
  for (WindowId id : {first, second}) {
    auto ui = ui_for_id(id)->take();
    ui->find_bar_open = true;
    ui->omnibar_editing = true;
    ui->page_fullscreen = true;
    ui->page_fullscreen_tab = ui->store.tabs.back().id;  // a split partner, say
  }
  // The first value is true if either the full-screen flag or its tab is still set, so leaving
  // full screen has to clear both.
  const auto state = [](WindowId id) {
    auto ui = ui_for_id(id)->take();
    return std::tuple{ui->page_fullscreen || ui->page_fullscreen_tab.has_value(),
                      ui->omnibar_editing, ui->find_bar_open};
  };
  // One press closes one layer: full screen first, then omnibar editing, then the find bar.
  escape();
  EXPECT_EQ(state(first), std::tuple(false, true, true));
  escape();
  EXPECT_EQ(state(first), std::tuple(false, false, true));
  escape();
  EXPECT_EQ(state(first), std::tuple(false, false, false));
  // The second window keeps all three overlays although it was the active one: Escape follows the
  // key window, and handling it makes that window active.
  EXPECT_EQ(state(second), std::tuple(true, true, true));
  EXPECT_EQ(ACTIVE_WINDOW_ID, first);
}

TEST_F(KeyboardShortcuts, NothingRunsWhileAPagesQuestionWaits) {
  const auto count = [] { return ui_rc()->take()->store.tabs.size(); };
  const std::size_t before = count();
  {
    // Shortcuts are held back for as long as this object lives; the end of the block releases
    // them.
    WaitingQuestion question;
    key("w", NSEventModifierFlagCommand);
    EXPECT_EQ(count(), before);
  }
  // The filter stands for a modal session that claims every event.
  NSApplication::shared().modal_event_filter = [](const NSEvent&) { return true; };
  key("w", NSEventModifierFlagCommand);
  EXPECT_EQ(count(), before);
  // The filter sits on the shared application, so it has to be removed for the last press to get
  // through and for later tests to receive their keys.
  NSApplication::shared().modal_event_filter = nullptr;
  key("w", NSEventModifierFlagCommand);
  EXPECT_EQ(count(), before - 1);
}

}  // namespace
}  // namespace orbitnest::mac
