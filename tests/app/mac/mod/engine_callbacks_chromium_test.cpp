// What pages ask of the browser, on Debian's Chromium with pages of a local server: the page
// channel (a login the user submitted reported with the page's real origin and offered for
// saving, media state in the tab record, the user's shift-click peeks, and nothing a page's own
// script can send, submit or act out), and window.open giving a tab in the opener's window or a
// native popup window, with a page that opens windows in a loop held to a few, and a right click
// on a link whose menu opens it in a new tab.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/keyboard_shortcuts.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/vault_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/json/json.h"
#include "tests/app/engine_window_test.h"
#include "tests/app/user_input.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/gestureless_tries.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;
using namespace std::chrono_literals;

using testing::EngineTab;
using testing::user_click;
using testing::user_enter;

std::string html(std::string_view body) {
  return fmt::format(
      "<!doctype html><html><head><meta charset=utf-8><title>t</title></head>"
      "<body style='margin:0'>{}</body></html>",
      body);
}

class EngineCallbacksOnTheEngine : public testing::EngineWindowTest {
 protected:
  void TearDown() override {
    for (WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, 20s);
    NSApplication::shared().modal_script().clear();
    close_popups_for_opener(std::nullopt);
    testing::run_loop_until([] { return popup_windows_empty(); }, 10s);
    reset_popup_windows_for_testing();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    server_.reset();
  }
};

TEST_F(EngineCallbacksOnTheEngine, PageChannelReportsLoginsMediaAndPeeksForItsTabOnly) {
  serve("/login", html(R"(<form id=f action="/done" method=post>
<input name=user type=text><input name=pass type=password><button id=go>Go</button></form>
<div role=form><input name=alone type=password></div>
<a id=l href="/other">other</a>
<canvas id=c width=160 height=90></canvas><video id=v muted playsinline></video>
<textarea id=t></textarea>)"));
  serve("/done", html("done"));
  serve("/other", html("other"));
  auto tab = open_window_with(server_->url("/login"));
  const std::string origin = server_->url("/").substr(0, server_->url("/").size() - 1);
  int loads = 0;
  std::string login_url = server_->url("/login");
  // A fresh document of the login page each time.
  const auto reload_login = [&] {
    login_url = server_->url("/login?" + std::to_string(++loads));
    tab.load(login_url);
    ASSERT_TRUE(testing::run_loop_until([&] { return tab.shows(login_url); }, 10s));
  };

  // The page's own scripts see nothing of the channel, and console text is no channel.
  EXPECT_EQ(tab.eval("typeof window.__obChannelSend + ' ' + typeof window.__ob_hooks_installed"),
            "undefined undefined");
  int prompts = 0;
  std::string heading;
  NSApplication::shared().modal_script().answer_next_alert([&](NSAlert& alert) {
    ++prompts;
    heading = alert.message_text;
    return NSModalResponse{NSAlertFirstButtonReturn};
  });
  tab.run(R"(console.info('__OB_IPC_0_LOGIN__{"origin":"https://bank.test","password":"x"}');)");

  // Nor is a login the page submits, or acts out, by itself: only the user's own submission is
  // offered for saving. The scripts run within the user's gesture (a click on the page just
  // before); each case has a password of its own, so that none is taken for a login the vault
  // holds already.
  const auto fill = [](std::string_view password) {
    return fmt::format(
        "document.querySelector('[name=user]').value = 'ann';"
        "document.querySelector('[name=pass]').value = '{0}';"
        "document.querySelector('[name=alone]').value = '{0}';",
        password);
  };
  const char* scripted[] = {
      "document.getElementById('f').requestSubmit();",
      "document.getElementById('go').click();",
      "document.getElementById('f').dispatchEvent(new SubmitEvent('submit', {cancelable: true}));",
      "document.querySelector('[name=alone]').dispatchEvent("
      "    new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));",
  };
  for (const char* submit : scripted) {
    SCOPED_TRACE(submit);
    reload_login();
    user_click(tab, "#c");
    // The click is not awaited: the page has the gesture once the engine has handled it.
    ASSERT_TRUE(testing::run_loop_until(
        [&] { return tab.eval("navigator.userActivation.isActive") == "true"; }, 10s));
    tab.run(fill("page" + std::to_string(loads)) + submit);
    testing::run_loop_for(500ms);
    EXPECT_EQ(prompts, 0);
  }

  // The user's click on the form's button offers it, under the frame's real origin.
  reload_login();
  tab.run(fill("s3cret"));
  user_click(tab, "#go");
  ASSERT_TRUE(testing::run_loop_until([&] { return prompts == 1; }, 10s));
  EXPECT_NE(heading.find("127.0.0.1"), std::string::npos) << heading;
  const auto key = vault_key();
  ASSERT_TRUE(key);
  EXPECT_TRUE(with_vault([&](const vault::VaultStore& store) {
    return store.holds_login(*key, origin, "ann", "s3cret");
  })) << origin;

  ASSERT_TRUE(testing::run_loop_until(
      [&] { return tab.meta().url == server_->url("/done") && !tab.meta().loading; }, 10s));

  // So is the user's Enter in a password field of no form.
  reload_login();
  tab.browser->get_host()->set_focus(true);
  tab.run(fill("k3y") + "document.querySelector('[name=alone]').focus();");
  ASSERT_EQ(tab.eval("document.activeElement.name"), "alone");
  NSApplication::shared().modal_script().answer_next_alert([&](NSAlert&) {
    ++prompts;
    return NSModalResponse{NSAlertSecondButtonReturn};
  });
  user_enter(tab);
  EXPECT_TRUE(testing::run_loop_until([&] { return prompts == 2; }, 10s));

  // No key typed in a textarea outside a form with a password enters the channel's world (its
  // listeners of keys, as that world sees them, are gone there); back in the password field its
  // keys are heard again, as the Enter above was.
  const auto channel_key_listeners = [&] {
    auto state = tab.browser->state();
    std::vector<int> contexts;
    {
      std::lock_guard lock(state->mutex);
      for (const auto& [id, frame] : state->channel_contexts)
        contexts.push_back(id);
    }
    int count = 0;
    for (int id : contexts) {
      auto answer = cef::detail::connection()->call(
          "Runtime.evaluate",
          {{"expression",
            "['keydown', 'keypress', 'keyup'].reduce((n, type) => n +"
            " (getEventListeners(window)[type] || []).length +"
            " (getEventListeners(document)[type] || []).length, 0)"},
           {"contextId", id},
           {"includeCommandLineAPI", true},
           {"returnByValue", true}},
          state->session());
      if (answer)
        count += answer->value("result", json::Value::object()).value("value", 0);
    }
    return count;
  };
  user_click(tab, "#t");
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.eval("document.activeElement.id") == "t"; }, 10s));
  EXPECT_EQ(channel_key_listeners(), 0);
  tab.run("document.querySelector('[name=alone]').focus();");
  ASSERT_EQ(tab.eval("document.activeElement.name"), "alone");
  EXPECT_EQ(channel_key_listeners(), 4);

  // A playing muted video reaches the tab record as video without sound.
  reload_login();
  tab.run(R"(const c = document.getElementById('c'); const g = c.getContext('2d'); let n = 0;
setInterval(() => { g.fillStyle = n++ % 2 ? 'red' : 'blue'; g.fillRect(0, 0, 160, 90); }, 50);
const v = document.getElementById('v'); v.srcObject = c.captureStream(20); v.play();)");
  EXPECT_TRUE(testing::run_loop_until([&] { return tab.meta().has_video; }, 10s));
  EXPECT_FALSE(tab.meta().audible);

  // A shift-click the page acts out is nothing; the user's own opens the link in the peek
  // overlay instead of the tab.
  tab.run(R"(document.getElementById('l').dispatchEvent(
    new MouseEvent('click', {bubbles: true, cancelable: true, shiftKey: true, button: 0}));)");
  testing::run_loop_for(500ms);
  EXPECT_FALSE(tab.window->take()->peek_open);
  user_click(tab, "#l", testing::kInputShift);
  EXPECT_TRUE(testing::run_loop_until([&] { return tab.window->take()->peek_open; }, 10s));
  EXPECT_EQ(tab.meta().url, login_url);
}

TEST_F(EngineCallbacksOnTheEngine, WindowOpenGivesATabInTheOpenersWindowOrANativePopup) {
  serve("/opener",
        html("<style>button { display: block; width: 120px; height: 30px }</style>"
             "<button id=tab onclick=\"window.open('/p?tab')\">tab</button>"
             "<button id=window onclick=\"window.open('/p?window', '', "
             "'width=300,height=2000')\">window</button>"
             "<button id=more onclick=\"window.open('/p?more' + Date.now(), '', "
             "'width=500,height=500')\">more</button>"));
  serve("/p", html("popup"));
  auto opener = open_window_with(server_->url("/opener"));
  const WindowId opener_window = opener.window->take()->window_id;
  const std::uint64_t space = opener.meta().space_id;
  // Another window is the active one: the page's new tab still lands beside its opener.
  auto other = open_window_with(server_->url("/p"));
  ASSERT_NE(ACTIVE_WINDOW_ID, opener_window);

  user_click(opener, "#tab");
  std::uint64_t new_tab = 0;
  ASSERT_TRUE(testing::run_loop_until(
      [&] {
        auto ui = opener.window->take();
        for (const auto& tab : ui->store.tabs)
          if (tab.url == server_->url("/p?tab") && ui->tab_browsers.contains(tab.id))
            new_tab = tab.id;
        return new_tab != 0;
      },
      20s));
  EXPECT_EQ(opener.window->take()->store.tab(new_tab)->space_id, space);
  EXPECT_EQ(other.window->take()->store.tabs.size(), 1u);
  EXPECT_EQ(popup_window_count(), 0u);

  // With a size it is a native popup window: the width raised to 420, the height held to 880
  // plus the 34-point header.
  EXPECT_EQ(native_popup_size(true, 300, true, 2000), (std::pair<double, double>{420, 914}));
  EXPECT_EQ(native_popup_size(false, 0, false, 0), (std::pair<double, double>{520, 680}));
  user_click(opener, "#window");
  ASSERT_TRUE(testing::run_loop_until([&] { return popup_window_count() == 1; }, 20s));
  std::optional<std::uint64_t> popup = active_key_popup_tab_id();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(testing::run_loop_until([&] { return popup_browser(*popup) != nullptr; }, 20s));
  EXPECT_EQ(active_key_popup_tab_id(), popup) << "the popup with its page is in front";

  // A page that opens a window at every click gets a few of them, and keeps working.
  for (int click = 0; click < 8; ++click) {
    user_click(opener, "#more");
    testing::run_loop_for(300ms);
  }
  testing::run_loop_for(2s);
  EXPECT_LE(popup_window_count(), kMaxPopupsPerOpener);
  EXPECT_EQ(opener.eval("1 + 1"), "2");

  // Keys act on the key window: Command-W in the popup closes the popup, not the opener's tab;
  // in the opener's window Command-T opens a tab there.
  const std::size_t tabs = opener.window->take()->store.tabs.size();
  const auto press = [](std::string_view characters) {
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = NSApplication::shared().key_window();
    event.modifier_flags = NSEventModifierFlagCommand;
    event.characters = event.characters_ignoring_modifiers = std::string(characters);
    // What the application object does with every event (the binary's shared application may
    // be a plain one, made by an earlier suite).
    if (!handle_browser_key(event))
      NSApplication::shared().send_event(event);
  };
  const auto key_popup = active_key_popup_tab_id();
  ASSERT_TRUE(key_popup);
  press("w");
  EXPECT_TRUE(testing::run_loop_until([&] { return !popup_browser(*key_popup); }, 20s));
  EXPECT_EQ(opener.window->take()->store.tabs.size(), tabs);
  // The closed popup hands the keyboard back to its opener's window, whichever was active.
  EXPECT_EQ(NSApplication::shared().key_window(), opener.window->take()->window.get());
  EXPECT_EQ(ACTIVE_WINDOW_ID, opener_window);
  press("t");
  EXPECT_EQ(opener.window->take()->store.tabs.size(), tabs + 1);
}

// Pages of the engine's (the DevTools list of page targets).
std::vector<std::string> engine_page_urls() {
  std::vector<std::string> urls;
  auto listed = cef::detail::connection()->call("Target.getTargets", json::Value::object());
  for (const auto& info : listed ? listed->value("targetInfos", json::Value::array())
                                 : json::Value::array()) {
    if (info.value("type", "") == "page")
      urls.push_back(info.value("url", ""));
  }
  return urls;
}

// A page reached by a script redirect, with no input of the user's at all, has no gesture from
// the browser's scripts run at each load: before its first script and at 0.5, 1.5 and 3 s it has
// none, and every way it tries to open a tab or a window, take the clipboard or the whole screen,
// or have the engine open a page of its own (a dispatched shift, control or middle click) does
// nothing: the window keeps its one tab and the engine no page without one.
TEST_F(EngineCallbacksOnTheEngine, APageWithoutTheUserHasNoGestureAndOpensNothing) {
  serve("/start", html("<script>setTimeout(() => { location.href = '/landed'; }, 300);</script>"));
  serve("/landed", html(std::string(testing::kGesturelessTriesMarkup) + R"(
<script>
window.first = navigator.userActivation.hasBeenActive + ' ' + navigator.userActivation.isActive;
window.tries = [];
)" + testing::gestureless_tries_script("(at, got) => window.tries.push(at + ': ' + got.join(' '))") +
                        "</script>"));
  // The pages of the windows an earlier test closed may outlive them a while on a loaded machine.
  ASSERT_TRUE(testing::run_loop_until([] { return engine_page_urls().empty(); }, 20s))
      << "the engine still has pages of an earlier test";
  auto tab = open_window_with(server_->url("/start"));
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.shows(server_->url("/landed")); }, 20s));
  ASSERT_TRUE(testing::run_loop_until([&] { return tab.eval("window.tries.length") == "3"; }, 20s));
  testing::run_loop_for(1s);
  EXPECT_EQ(tab.eval("window.first"), "false false");
  EXPECT_EQ(tab.eval("window.tries.join('; ')"),
            "0.5: false false false false false false false false; "
            "1.5: false false false false false false false false; "
            "3: false false false false false false false false");
  EXPECT_EQ(tab.window->take()->store.tabs.size(), 1u);
  EXPECT_EQ(popup_window_count(), 0u);
  for (const auto& request : server_->requests())
    EXPECT_FALSE(request.target.starts_with("/opened")) << request.target;
  EXPECT_EQ(engine_page_urls(), std::vector<std::string>{server_->url("/landed")});
}

TEST_F(EngineCallbacksOnTheEngine, RightClickingALinkOffersTheBrowsersItemsAndOpensItInANewTab) {
  serve("/target", html("target"));
  serve("/p", html("<a href='/target' style='display:block;width:100vw;height:100vh'>go</a>"));
  EngineTab tab = open_window_with(server_->url("/p"));
  const std::size_t tabs = tab.window->take()->store.tabs.size();
  NSView* view = tab.browser->get_host()->get_window_handle();
  ASSERT_NE(view, nullptr);
  const NSRect bounds = view->bounds();
  const NSPoint middle = view->convert_point_to_view(
      {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2}, nullptr);
  testing::answer_menu("Open Link in New Tab");
  testing::right_click(*view->window(), middle);
  EXPECT_TRUE(testing::run_loop_until(
      [&] { return tab.window->take()->store.tabs.size() == tabs + 1; }, 20s));
  EXPECT_EQ(tab.window->take()->store.tabs.back().url, server_->url("/target"));
}

}  // namespace
}  // namespace orbitnest::mac
