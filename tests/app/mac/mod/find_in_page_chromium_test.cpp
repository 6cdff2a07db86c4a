// The omnibar and the find bar on Debian's Chromium: an address typed into a window's omnibar
// loads the local server's page in the tab, and find in page counts the page's matches and steps
// through them forwards and backwards, wrapping at either end.

#include <gtest/gtest.h>

#include <atomic>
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
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/client.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// The tab's engine client as far as this test needs it: the browser once made, finished loads,
// and find results handed to the window.
class TabClient : public cef::Client,
                  public cef::LifeSpanHandler,
                  public cef::LoadHandler,
                  public cef::FindHandler,
                  public std::enable_shared_from_this<TabClient> {
 public:
  explicit TabClient(std::uint64_t tab_id) : tab_id_(tab_id) {}
  std::shared_ptr<cef::LifeSpanHandler> get_life_span_handler() override { return shared_from_this(); }
  std::shared_ptr<cef::LoadHandler> get_load_handler() override { return shared_from_this(); }
  std::shared_ptr<cef::FindHandler> get_find_handler() override { return shared_from_this(); }

  void on_after_created(std::shared_ptr<cef::Browser> made) override { browser = made; }
  void on_load_end(std::shared_ptr<cef::Browser>, std::shared_ptr<cef::Frame> frame,
                   int) override {
    if (frame && frame->is_main()) {
      last_url = frame->get_url();
    }
  }
  void on_find_result(std::shared_ptr<cef::Browser>, int, int count, const NSRect&, int active,
                      bool) override {
    on_tab_find_result(tab_id_, count, active);
  }

  std::shared_ptr<cef::Browser> browser;
  // Of the last finished load of the main frame.
  std::string last_url;

 private:
  std::uint64_t tab_id_;
};

struct EngineAndStateGuard {
  ~EngineAndStateGuard() {
    cef::shutdown();
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    NSApplication::shared().reset_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
};

TEST(FindInPageOnTheEngine, OmnibarLoadsThePageAndFindStepsThroughItsMatches) {
  testing::HttpTestServer server;
  testing::ScriptedResponse page;
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  page.body =
      "<!doctype html><title>Fruit</title><p>An apple, a banana and another apple.</p>"
      "<p>Apple pie needs apples.</p><p>No match here.</p>";
  server.on("/fruit", page);
  server.on("/blank", testing::ScriptedResponse::text("blank"));

  EngineAndStateGuard guard;
  NSApplication::shared().reset_for_testing();
  ASSERT_TRUE(
      cef::initialize(cef::MainArgs{{"orbitnest"}}, cef::Settings{.no_sandbox = true}, nullptr));
  create_browser_window(false, std::nullopt, false);
  BrowserUiHandle handle = ui_for_id(all_window_ids().at(0));
  std::uint64_t tab_id = 0;
  auto client = std::shared_ptr<TabClient>();
  {
    auto ui = handle->take();
    tab_id = ui->store.active_tab_id().value();
    client = std::make_shared<TabClient>(tab_id);
    const NSRect bounds = ui->web_container->bounds();
    ASSERT_TRUE(cef::BrowserHost::create_browser(
        {.width = static_cast<int>(bounds.width), .height = static_cast<int>(bounds.height),
         .parent_view = ui->web_container.get()},
        client, server.url("/blank"), {}, nullptr));
  }
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return client->browser && client->last_url == server.url("/blank"); }));
  {
    auto ui = handle->take();
    ui->pending_browser_tabs.erase(tab_id);
    ui->tab_browsers[tab_id] = client->browser;
  }

  // The address typed into the omnibar and Return load the page in this tab.
  focus_omnibar();
  testing::type_text(server.url("/fruit"));
  submit_omnibar();
  ASSERT_TRUE(testing::run_loop_until([&] { return client->last_url == server.url("/fruit"); }));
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
