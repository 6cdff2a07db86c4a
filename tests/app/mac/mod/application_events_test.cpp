// What the application object does with every event before the toolkit routes it, and how its
// delegate answers the system: trackpad swipes that go back and forward, the first click on an
// omnibar, quitting, reopening and links handed over from outside.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/app_delegate.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/keyboard_shortcuts.h"
#include "app/mac/mod/main_menu.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/swipe_indicator_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// Runs during static initialization, before any test. AppKit creates one application object and
// the first request decides its class, so this request has to precede the others. The comma
// expression drops the object and yields true.
const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class ApplicationEvents : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(kApplicationInstalled);
  }
  void TearDown() override {
    // Popups are closed before the base class takes down the windows that opened them.
    reset_popup_windows_for_testing();
    WindowTest::TearDown();
  }
  static WindowId open_window(std::optional<std::string> url = "https://one.test/") {
    create_browser_window(false, std::move(url), false);
    // Lets work queued by the new window finish, so that its page's browser exists when a test
    // asks for it. The new window is the active one, hence the id returned.
    testing::run_until_idle();
    return ACTIVE_WINDOW_ID;
  }
  // Used as a temporary, the lease ends with its statement. Tests that keep one in a variable put
  // it in a block, so that it is released before events are sent.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  static std::shared_ptr<cef::Browser> page(WindowId id = 1) {
    auto ui = window(id);
    // Needs an active tab with a browser: at() throws when the tab has none.
    return ui->tab_browsers.at(*ui->store.active_tab_id());
  }
  // The history calls the page's browser got since the last look.
  std::vector<std::string> history_calls(WindowId id = 1) {
    std::vector<std::string> kept;
    // Keeps only back and forward calls, so page loads and other traffic do not disturb the
    // comparison. Clearing the record afterwards makes each look start fresh.
    for (const std::string& call : testing::recorded_calls(page(id))) {
      if (call == "go_back" || call == "go_forward")
        kept.push_back(call);
    }
    engine.engine().clear_calls(page(id));
    return kept;
  }
  static std::vector<std::string> tab_urls(WindowId id = 1) {
    std::vector<std::string> urls;
    for (const auto& tab : window(id)->store.tabs)
      urls.push_back(tab.url);
    return urls;
  }
  // Creates the delegate on first use only; later calls in a test get the same one with its state.
  static ObAppDelegate& delegate() {
    if (!APP_DELEGATE)
      setup_ob_app_delegate();
    return *APP_DELEGATE;
  }

  testing::TestEngineScope engine;
};

// ---- Trackpad swipes.

struct Step {
  // Deltas are the movement of one event, not a running total. Positive dx leads back and negative
  // dx leads forward.
  NSEventPhase phase;
  double dx;
  double dy;
  // True for a trackpad. A wheel with coarse steps sends false and must not start a swipe.
  bool precise = true;
};

class Swipes : public ApplicationEvents {
 protected:
  void SetUp() override {
    ApplicationEvents::SetUp();
    open_window();
    // One page behind and none ahead, so by default only a swipe to the right can navigate.
    set_history(true, false);
    // Drops what opening the window recorded, so the first look sees only calls made by swipes.
    engine.engine().clear_calls(page());
  }
  // Writes the flags straight into the store, so a test can choose the directions without loading
  // pages.
  static void set_history(bool back, bool forward) {
    auto ui = window();
    auto* tab = ui->store.tab_mut(*ui->store.active_tab_id());
    tab->can_go_back = back;
    tab->can_go_forward = forward;
  }
  static NSWindow& indicator() { return *window()->swipe_indicator->window; }
  static NSPoint page_point() {
    auto ui = window();
    return testing::window_point(*ui->web_container);
  }
  // Sends the steps; answers whether the marker showed after any of them.
  static bool swipe(const std::vector<Step>& steps) {
    NSWindow& browser_window = *window()->window;
    const NSPoint at = page_point();
    bool shown = false;
    for (const Step& step : steps) {
      testing::scroll_wheel(browser_window, at, step.dx, step.dy, step.phase, step.precise);
      // Remembers the marker once it has been seen, because it is hidden again by the end of the
      // gesture.
      shown = shown || indicator().is_visible();
    }
    return shown;
  }
};

constexpr auto kBegan = NSEventPhase::began;
constexpr auto kChanged = NSEventPhase::changed;
constexpr auto kEnded = NSEventPhase::ended;
constexpr auto kCancelled = NSEventPhase::cancelled;

TEST_F(Swipes, TheMarkerAppearsPastTheStartAndFillsUntilTheReleaseNavigates) {
  NSWindow& browser_window = *window()->window;
  const NSPoint at = page_point();
  // The deltas add up. 10 + 18 = 28 shows nothing, and one more point, 29, brings the marker.
  testing::scroll_wheel(browser_window, at, 10, 0, kBegan);
  testing::scroll_wheel(browser_window, at, 18, 0, kChanged);
  EXPECT_FALSE(indicator().is_visible()) << "28 points is not yet a swipe";
  testing::scroll_wheel(browser_window, at, 1, 0, kChanged);
  ASSERT_TRUE(indicator().is_visible());
  const double barely = indicator().frame().x;
  testing::scroll_wheel(browser_window, at, 47, 0, kChanged);  // 76: complete
  const double complete = indicator().frame().x;
  // The marker travels 16 points while the gesture goes from 28 to 76, a span of 48. At 29 it has
  // covered 16/48 of a point, so the remaining way is 16 - 16/48, about 15.67.
  EXPECT_NEAR(complete - barely, 16 - 16.0 / 48, 1e-6) << "the marker moves 16 points in";
  // The total is now 106, past the 76 needed, and the position is capped.
  testing::scroll_wheel(browser_window, at, 30, 0, kChanged);
  EXPECT_EQ(indicator().frame().x, complete) << "past complete it stays";
  EXPECT_TRUE(history_calls().empty()) << "nothing happens before the fingers lift";

  // The final event moves nothing; lifting the fingers decides on the sum collected so far.
  testing::scroll_wheel(browser_window, at, 0, 0, kEnded);
  EXPECT_FALSE(indicator().is_visible());
  EXPECT_EQ(history_calls(), std::vector<std::string>{"go_back"});
  EXPECT_FALSE(SWIPE_STATE.active);
  // The sum must return to zero, or the next gesture would start with a lead.
  EXPECT_EQ(SWIPE_STATE.horizontal, 0);
}

TEST_F(Swipes, OnlyAWideEnoughSidewaysGestureNavigates) {
  struct Case {
    const char* what;
    bool back;
    bool forward;
    std::vector<Step> steps;
    // Whether the marker showed at any step, kept apart from the calls, since a swipe can show it
    // and still not navigate.
    bool shown;
    std::vector<std::string> calls;
  };
  // Totals decide. 75 points show the marker but miss the 76 needed. 5 across against 27 down
  // settles on vertical, and the 200 that follow no longer count. 100 across with 60 down is long
  // enough but too slanted. A cancelled gesture stays dead, even though an end event follows.
  const std::vector<Case> cases = {
      {"left with a page ahead", false, true,
       {{kBegan, -40, 0}, {kChanged, -40, 0}, {kEnded, 0, 0}}, true, {"go_forward"}},
      {"released one point short", true, false,
       {{kBegan, 40, 0}, {kChanged, 35, 0}, {kEnded, 0, 0}}, true, {}},
      {"vertical first, sideways later", true, false,
       {{kBegan, 0, 10}, {kChanged, 5, 17}, {kChanged, 200, 0}, {kEnded, 0, 0}}, false, {}},
      {"diagonal", true, false,
       {{kBegan, 50, 30}, {kChanged, 50, 30}, {kEnded, 0, 0}}, false, {}},
      {"cancelled", true, false,
       {{kBegan, 50, 0}, {kChanged, 50, 0}, {kCancelled, 0, 0}, {kEnded, 0, 0}}, true, {}},
      {"nowhere to go back to", false, true,
       {{kBegan, 50, 0}, {kChanged, 50, 0}, {kEnded, 0, 0}}, false, {}},
      {"a mouse wheel", true, false,
       {{kBegan, 50, 0, false}, {kChanged, 50, 0, false}, {kEnded, 0, 0, false}}, false, {}},
      {"changes without a beginning", true, false,
       {{kChanged, 50, 0}, {kChanged, 50, 0}, {kEnded, 0, 0}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_history(c.back, c.forward);
    EXPECT_EQ(swipe(c.steps), c.shown);
    // However the gesture ended, no marker may stay on the page.
    EXPECT_FALSE(indicator().is_visible());
    EXPECT_EQ(history_calls(), c.calls);
  }
}

TEST_F(Swipes, AWindowBusyWithSomethingElseIsLeftAlone) {
  // 100 points, well past what is needed, so a refusal below can only come from the state of the
  // window.
  const std::vector<Step> full = {{kBegan, 50, 0}, {kChanged, 50, 0}, {kEnded, 0, 0}};
  toggle_command_palette();
  ASSERT_TRUE(window()->command_palette->window->is_visible());
  EXPECT_FALSE(swipe(full));
  EXPECT_TRUE(history_calls().empty()) << "with the palette open";
  toggle_command_palette();

  // Pointers to members let one loop set each flag in turn. The flag is cleared again afterwards,
  // so each is tested alone.
  for (bool BrowserUi::*flag : {&BrowserUi::peek_open, &BrowserUi::find_bar_open,
                                &BrowserUi::omnibar_editing}) {
    (*window()).*flag = true;
    EXPECT_FALSE(swipe(full));
    EXPECT_TRUE(history_calls().empty());
    (*window()).*flag = false;
  }
  {
    // The question counts as waiting only while this object lives; the closing brace ends it
    // before the last check.
    WaitingQuestion question;
    EXPECT_FALSE(swipe(full));
    EXPECT_TRUE(history_calls().empty()) << "while a page's question waits";
  }
  // The same gesture must work once nothing is in the way, otherwise the refusals above would
  // prove nothing.
  EXPECT_TRUE(swipe(full)) << "and with nothing open it works";
  EXPECT_EQ(history_calls(), std::vector<std::string>{"go_back"});
}

// ---- The first click on an omnibar.

class FirstClick : public ApplicationEvents {
 protected:
  static NSPoint omnibar_point(WindowId id) {
    auto ui = window(id);
    return testing::window_point(*ui->toolbar->omnibar_field);
  }
  // Null while the field is not being edited, so it also tells whether the click began an edit.
  static NSTextView* editor(WindowId id) {
    return window(id)->toolbar->omnibar_field->current_editor();
  }
};

TEST_F(FirstClick, SelectsTheWholeAddressOfTheWindowClickedAndMakesItActive) {
  const WindowId first = open_window("https://one.test/path");
  const WindowId second = open_window("https://two.test/");
  ASSERT_EQ(ACTIVE_WINDOW_ID, second);
  {
    // Brings the first window to the front without changing the active window id, so the later
    // change has to come from the click. The block releases the lease before the mouse event.
    auto ui = window(first);
    ui->window->make_key_and_order_front();
  }
  NSWindow& ns_window = *window(first)->window;
  // Only the press is sent: the whole address must be selected already, before the button comes
  // up.
  testing::mouse_down(ns_window, omnibar_point(first));
  EXPECT_EQ(ACTIVE_WINDOW_ID, first);
  EXPECT_TRUE(window(first)->omnibar_editing);
  ASSERT_NE(editor(first), nullptr);
  const std::string text = window(first)->toolbar->omnibar_field->string_value();
  EXPECT_EQ(text, "https://one.test/path");
  EXPECT_EQ(editor(first)->selected_range().location, 0u);
  EXPECT_EQ(editor(first)->selected_range().length, text.size());
  testing::mouse_up(ns_window, omnibar_point(first));

  // Once the user types, a further click leaves the typing alone.
  testing::type_text("typed");
  testing::click(ns_window, omnibar_point(first));
  ASSERT_NE(editor(first), nullptr);
  EXPECT_EQ(editor(first)->string(), "typed");
}

TEST_F(FirstClick, IsNotTakenWhileSomethingCoversTheToolbar) {
  const WindowId id = open_window();
  const NSPoint at = omnibar_point(id);
  NSWindow& ns_window = *window(id)->window;
  for (bool BrowserUi::*flag : {&BrowserUi::peek_open, &BrowserUi::page_fullscreen}) {
    (*window(id)).*flag = true;
    // The point lies on the omnibar as before, so what stops the edit is the flag set just above.
    testing::mouse_down(ns_window, at);
    testing::mouse_up(ns_window, at);
    EXPECT_FALSE(window(id)->omnibar_editing);
    (*window(id)).*flag = false;
    // Gives up the keyboard focus, so the next round starts with the field untouched.
    window(id)->window->make_first_responder(nullptr);
  }
  {
    WaitingQuestion question;
    testing::mouse_down(ns_window, at);
    testing::mouse_up(ns_window, at);
    EXPECT_FALSE(window(id)->omnibar_editing) << "while a page's question waits";
    window(id)->window->make_first_responder(nullptr);
  }
  // Comes last because the palette is left open.
  toggle_command_palette();
  testing::mouse_down(ns_window, at);
  EXPECT_FALSE(window(id)->omnibar_editing) << "with the palette open";
}

// ---- The delegate and quitting.

TEST_F(ApplicationEvents, LinksFromOutsideOpenOnlyForWebAndFileSchemes) {
  const std::vector<NSURL> handed = {
      NSURL::url_with_string("HTTPS://Upper.test/A"), NSURL::url_with_string("mailto:a@b.test"),
      NSURL::url_with_string("ftp://files.test/"), NSURL::url_with_string("file:///tmp/x.html"),
      NSURL::url_with_string("javascript:alert(1)")};
  delegate().application_open_urls(handed);
  EXPECT_EQ(PENDING_OPEN_URLS,
            (std::vector<std::string>{"HTTPS://Upper.test/A", "file:///tmp/x.html"}))
      << "no window yet: kept for the first one";
  // A batch with nothing usable leaves the two waiting links as they were.
  delegate().application_open_urls({NSURL::url_with_string("mailto:only@drop.test")});
  EXPECT_EQ(PENDING_OPEN_URLS.size(), 2u);

  // Opened without an address, the window has its own first tab and then the two waiting links in
  // order, which makes three. The waiting list is emptied, so a second window would not open them
  // again.
  const WindowId id = open_window(std::nullopt);
  EXPECT_TRUE(PENDING_OPEN_URLS.empty());
  std::vector<std::string> urls = tab_urls(id);
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[2], "file:///tmp/x.html");

  // With a window open they open at once, each in front in turn.
  delegate().application_open_urls(
      {NSURL::url_with_string("https://a.test/"), NSURL::url_with_string("https://b.test/")});
  urls = tab_urls(id);
  // Three tabs and two new ones. Both links open in front, so the last one ends up active.
  ASSERT_EQ(urls.size(), 5u);
  EXPECT_EQ(urls[3], "https://a.test/");
  EXPECT_EQ(window(id)->store.active_tab()->url, "https://b.test/");
  EXPECT_TRUE(PENDING_OPEN_URLS.empty());
}

TEST_F(ApplicationEvents, LaunchingInstallsTheMenuAndBringsTheWindowForward) {
  APP_MENU = build_main_menu(nullptr, app().shared_from_this());
  const WindowId first = open_window();
  open_window();
  // Chooses the older window, so the test can tell the active window from the newest one.
  ACTIVE_WINDOW_ID = first;
  // Cleared so that the menu found afterwards must have been installed by launching.
  app().main_menu = nullptr;
  setup_ob_app_delegate();
  // Finishing the launch calls the delegate, which is why it is set up first.
  app().finish_launching();
  EXPECT_EQ(app().main_menu, APP_MENU);
  EXPECT_TRUE(window(first)->window->is_key_window());
  EXPECT_TRUE(app().is_active());
}

TEST_F(ApplicationEvents, ReopeningMakesAWindowOnlyWhenNoneIsOpen) {
  // The argument says whether the system sees visible windows. False as the result tells AppKit
  // that the delegate has dealt with the request and nothing more is to be done.
  EXPECT_FALSE(delegate().application_should_handle_reopen(false));
  ASSERT_EQ(all_window_ids().size(), 1u);
  const WindowId first = ACTIVE_WINDOW_ID;
  testing::run_until_idle();
  open_window();
  ACTIVE_WINDOW_ID = first;
  // With windows already open, the active one comes forward and the count stays at two.
  EXPECT_FALSE(delegate().application_should_handle_reopen(true));
  EXPECT_EQ(all_window_ids().size(), 2u);
  EXPECT_TRUE(window(first)->window->is_key_window());
}

TEST_F(ApplicationEvents, QuittingClosesTheWindowsFirstAndAsksOnce) {
  // With no window there is nothing to wait for. The quitting flag stays false because no shutdown
  // was begun.
  EXPECT_EQ(delegate().application_should_terminate(), NSTerminateNow) << "nothing to close";
  EXPECT_FALSE(APP_IS_QUITTING);

  open_window();
  open_window();
  // Cancel refuses only the immediate exit. The pages need the run loop to close, so the flag is
  // set, the windows close while the loop runs, and the engine is then asked to quit.
  EXPECT_EQ(delegate().application_should_terminate(), NSTerminateCancel);
  EXPECT_TRUE(APP_IS_QUITTING);
  testing::run_until_idle();
  EXPECT_TRUE(no_windows_open());
  EXPECT_GE(engine.engine().quit_requests(), 1);
}

TEST_F(ApplicationEvents, TheQuitMenuItemStartsTheShutdownThroughTheApplication) {
  setup_ob_app_delegate();
  open_window();
  APP_MENU = build_main_menu(nullptr, app().shared_from_this());
  app().main_menu = APP_MENU;
  // Goes through the key equivalent of the installed menu, so the menu item, the application and
  // the delegate are tested together.
  testing::press_shortcut("q");
  EXPECT_TRUE(APP_IS_QUITTING);
  testing::run_until_idle();
  EXPECT_TRUE(no_windows_open());
  // Remembers the count so that the second request can be compared with it; the first shutdown is
  // required to ask at least once.
  const int quits = engine.engine().quit_requests();
  EXPECT_GE(quits, 1);
  app().send_action("terminate:", nullptr, nullptr);  // again, with nothing left to close
  EXPECT_EQ(engine.engine().quit_requests(), quits);
}

TEST_F(ApplicationEvents, ClosingAWindowClosesThePopupsItOpened) {
  const WindowId first = open_window("https://first.test/");
  const WindowId second = open_window("https://second.test/");
  const std::uint64_t first_tab = *window(first)->store.active_tab_id();
  const std::uint64_t second_tab = *window(second)->store.active_tab_id();
  // Two popups belong to the first window's tab and one to the second's, so closing the first
  // window must leave exactly one.
  ASSERT_TRUE(prepare_native_popup_window(first_tab, 1, "https://p1.test/", true, 400, true, 300));
  ASSERT_TRUE(prepare_native_popup_window(first_tab, 2, "https://p2.test/", true, 400, true, 300));
  const auto kept = prepare_native_popup_window(second_tab, 3, "https://p3.test/", true, 400,
                                                true, 300);
  ASSERT_TRUE(kept);
  ASSERT_EQ(popup_window_count(), 3u);

  close_window_by_id(first);
  // Closing finishes in the run loop, so the popups are counted only after it is idle.
  testing::run_until_idle();
  EXPECT_EQ(popup_window_count(), 1u);
  // Takes the id of the opening window and gives back the tab ids of the popups it closed. The
  // surviving popup is therefore the one from the second window.
  EXPECT_EQ(close_popups_for_opener(second), std::vector<std::uint64_t>{kept->target_tab_id});
}

}  // namespace
}  // namespace orbitnest::mac
