// The omnibar, the find bar and the toast driven only by the user's keys and the clock, through
// the window's action target and the maintenance tick on the test engine: Return in the omnibar
// submits and gives the page the keyboard, Return in the find field finds the next match, typing
// after a new tab lands in its omnibar, a toast goes with the first tick at or after its 2.2 s.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/maintenance_tick.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The keys go through the browser's own application object, as in the program.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class KeysAndClock : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, "https://site.test/", true);
    testing::run_until_idle();
    handle = ui_for_id(1);
    auto ui = handle->take();
    tab_id = ui->store.active_tab_id().value();
    browser = ui->tab_browsers.at(tab_id);
    testing::test_engine().clear_calls(browser);
  }
  void TearDown() override {
    handle.reset();
    browser.reset();
    WindowTest::TearDown();
  }
  std::vector<std::string> named(std::string_view name) {
    return testing::test_engine().calls_named(browser, name);
  }
  bool toast_shown() { return handle->take()->toast->window->is_visible(); }
  static NSView* view_of(const std::shared_ptr<cef::Browser>& b) {
    return b->get_host()->get_window_handle();
  }
  NSResponder* first_responder() { return handle->take()->window->first_responder(); }
  Ref<NSTextField> omnibar() { return handle->take()->toolbar->omnibar_field; }

  testing::TestEngineScope engine;
  BrowserUiHandle handle;
  std::uint64_t tab_id = 0;
  std::shared_ptr<cef::Browser> browser;
};

TEST_F(KeysAndClock, ReturnSubmitsTheOmnibarAndFindsTheNextMatch) {
  focus_omnibar();
  testing::type_text("docs.test/start");
  testing::press_key(NSKeyCode::return_key, 0, "\r");
  EXPECT_EQ(named("load_url"), std::vector<std::string>{"https://docs.test/start"});
  EXPECT_FALSE(handle->take()->omnibar_editing);

  open_find_bar();
  testing::type_text("x");
  testing::press_key(NSKeyCode::return_key, 0, "\r");
  EXPECT_EQ(named("find"), (std::vector<std::string>{"1 0 0 x", "1 0 1 x"}));
}

TEST_F(KeysAndClock, AnAddressFromTheOmnibarLeavesThePageTheKeyboard) {
  ASSERT_TRUE(kApplicationInstalled);
  for (const uint16_t key : {NSKeyCode::return_key, NSKeyCode::escape}) {
    SCOPED_TRACE(key);
    focus_omnibar();
    ASSERT_NE(omnibar()->current_editor(), nullptr);
    testing::type_text("docs.test/start");
    testing::press_key(key, 0, key == NSKeyCode::escape ? "\x1b" : "\r");
    EXPECT_EQ(first_responder(), view_of(browser));
    EXPECT_EQ(omnibar()->current_editor(), nullptr);
    // Page Down and Space now go to the page (which scrolls), not into the field.
    const std::string shown = omnibar()->string_value();
    testing::press_key(NSKeyCode::page_down, 0, "\uF72D");
    testing::press_key(NSKeyCode::space, 0, " ");
    EXPECT_EQ(omnibar()->string_value(), shown);
  }
  EXPECT_EQ(named("load_url"), std::vector<std::string>{"https://docs.test/start"});
}

TEST_F(KeysAndClock, TypingAfterANewTabGoesToItsOmnibar) {
  ASSERT_TRUE(kApplicationInstalled);
  // Whether the keyboard was in the page or in the omnibar, the new tab's omnibar takes it.
  for (const bool from_page : {true, false}) {
    SCOPED_TRACE(from_page ? "from the page" : "from the omnibar");
    if (from_page) {
      testing::click_view(*view_of(browser));
      ASSERT_EQ(first_responder(), view_of(browser));
    } else {
      focus_omnibar();
      testing::type_text("half typed");
    }
    testing::press_key(17, NSEventModifierFlagCommand, "t");
    testing::run_until_idle();  // the new tab's browser arrives
    const std::uint64_t new_tab = handle->take()->store.active_tab_id().value();
    ASSERT_NE(new_tab, tab_id);
    testing::type_text("abc");
    EXPECT_EQ(omnibar()->string_value(), "abc");
    ASSERT_NE(omnibar()->current_editor(), nullptr);
    EXPECT_EQ(first_responder(), omnibar()->current_editor());
    auto new_browser = handle->take()->tab_browsers.at(new_tab);
    EXPECT_TRUE(testing::test_engine().calls_named(new_browser, "set_focus").empty())
        << "the arriving page does not take the keyboard from the omnibar";

    // Back on the first tab, its page has the keyboard again.
    activate_tab(tab_id);
    EXPECT_EQ(first_responder(), view_of(browser));
    EXPECT_EQ(omnibar()->current_editor(), nullptr);
  }
}

TEST_F(KeysAndClock, AToastGoesWithTheFirstTickAfterItsTime) {
  start_maintenance_ticker();
  testing::advance_clock(900);
  show_status_toast(0, "Copied 4");  // 100 ms before the first tick
  for (int tick = 1; tick <= 3; ++tick) {
    testing::advance_clock(1000);   // ticks 0.1, 1.1 and 2.1 s after the toast
    EXPECT_TRUE(toast_shown()) << "tick " << tick;
  }
  testing::advance_clock(1000);     // 3.1 s after it
  EXPECT_FALSE(toast_shown());
  EXPECT_EQ(handle->take()->status_toast, std::nullopt);

  // A later message restarts the time.
  show_status_toast(0, "One");
  testing::advance_clock(1500);
  show_status_toast(0, "Two");
  testing::advance_clock(1500);
  EXPECT_TRUE(toast_shown());
  EXPECT_EQ(handle->take()->toast->label->string_value(), "Two");
  testing::advance_clock(1000);
  EXPECT_TRUE(toast_shown()) << "1.6 s after the second message";
  testing::advance_clock(1000);
  EXPECT_FALSE(toast_shown());
}

}  // namespace
}  // namespace orbitnest::mac
