// The omnibar and the find bar on Debian's Chromium: an address typed into a window's omnibar
// loads the local server's page in the tab, and find in page counts the page's matches and steps
// through them forwards and backwards, wrapping at either end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/adblock/ad_blocker.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

struct EngineAndStateGuard {
  ~EngineAndStateGuard() {
    for (const WindowId id : all_window_ids())
      close_window_by_id(id);
    testing::run_loop_until([] { return no_windows_open(); }, std::chrono::seconds(20));
    cef::shutdown();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    NSApplication::shared().reset_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
};

// Whether the tab shows the address, has finished loading and has its browser.
bool loaded(const BrowserUiHandle& handle, std::uint64_t tab_id, const std::string& address) {
  if (!handle || handle->is_taken())
    return false;
  auto ui = handle->take();
  const state::TabMeta* tab = ui->store.tab(tab_id);
  return tab && tab->url == address && !tab->loading && ui->tab_browsers.contains(tab_id);
}

TEST(FindInPageOnTheEngine, OmnibarLoadsThePageAndFindStepsThroughItsMatches) {
  testing::HttpTestServer server;
  testing::ScriptedResponse page;
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  page.body =
      "<!doctype html><title>Fruit</title><p>An apple, a banana and another apple.</p>"
      "<p>Apple pie needs apples.</p><p>No match here.</p>";
  server.on("/fruit", page);
  testing::ScriptedResponse blank = page;
  blank.body = "<!doctype html><title>Blank</title><p>Nothing.</p>";
  server.on("/blank", blank);

  EngineAndStateGuard guard;
  NSApplication::shared().reset_for_testing();
  SHARED_ADBLOCKER = std::make_shared<adblock::AdBlocker>();
  SHARED_PRIVACY = shared_privacy_cfg();
  ASSERT_TRUE(
      cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true}, nullptr));
  create_browser_window(false, server.url("/blank"), false);
  BrowserUiHandle handle = ui_for_id(all_window_ids().at(0));
  const std::uint64_t tab_id = handle->take()->store.active_tab_id().value();
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(handle, tab_id, server.url("/blank")); }));

  // The address typed into the omnibar and Return load the page in this tab.
  focus_omnibar();
  testing::type_text(server.url("/fruit"));
  submit_omnibar();
  ASSERT_TRUE(testing::run_loop_until([&] { return loaded(handle, tab_id, server.url("/fruit")); }));
  EXPECT_EQ(handle->take()->store.tabs.size(), 1u) << "loaded in the tab, not a new one";

  auto counter = [&] { return handle->take()->find_bar->counter->string_value(); };
  auto wait_for_counter = [&](const std::string& text) {
    return testing::run_loop_until([&] { return counter() == text; }, std::chrono::seconds(10));
  };

  open_find_bar();
  testing::type_text("apple");
  // Each keystroke starts a search; once the last one's answer is in, the bar counts the page's
  // four matches (whichever is highlighted), and Next and Previous step from there, wrapping.
  ASSERT_TRUE(testing::run_loop_until([&] { return handle->take()->find_match_count == 4; }))
      << counter();
  testing::run_loop_for(std::chrono::milliseconds(500));
  std::uint64_t active = handle->take()->find_active_ordinal;
  ASSERT_GE(active, 1u);
  ASSERT_LE(active, 4u);
  EXPECT_EQ(counter(), std::to_string(active) + " / 4");
  for (int step = 0; step < 5; ++step) {
    run_find_in_page(true, true);
    active = active % 4 + 1;
    ASSERT_TRUE(wait_for_counter(std::to_string(active) + " / 4")) << counter();
  }
  for (int step = 0; step < 5; ++step) {
    run_find_in_page(false, true);
    active = active == 1 ? 4 : active - 1;
    ASSERT_TRUE(wait_for_counter(std::to_string(active) + " / 4")) << counter();
  }

  // A word the page lacks counts nothing.
  testing::type_text("z");
  ASSERT_TRUE(wait_for_counter("0 / 0")) << counter();

  close_find_bar();
  EXPECT_FALSE(handle->take()->find_bar->window->is_visible());
  EXPECT_EQ(handle->take()->find_query, "applez");
}

}  // namespace
}  // namespace orbitnest::mac
