// Space request contexts on Debian's Chromium: a cookie set in an isolated space stays in that
// space (not in the same site of another space, of the same space id in another window, or of
// the default profile), comes back for the same space after the profile was put away, never for
// a new space after a restart, and a private window keeps nothing once it is closed.

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/request_context.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EngineTestClient;
using testing::ScriptedResponse;

class SpaceContextsOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_engine_running();
    reset_ui_statics_for_testing();
    fs::remove_all(*persistence::data_dir());
    server.on("/set", [] {
      auto response = ScriptedResponse::text("<title>set</title>");
      response.headers = {{"content-type", "text/html"},
                          {"set-cookie", "login=alice; Path=/; Max-Age=3600"}};
      return response;
    }());
    server.on("/", ScriptedResponse::text("<title>home</title>"));
  }
  void TearDown() override {
    for (auto& browser : client->browsers())
      browser->get_host()->close_browser(true);
    testing::run_loop_until(
        [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
        10s);
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    // Other tests of this program start an engine of their own.
    cef::shutdown();
  }

  static WindowId open_window(bool is_private) {
    create_browser_window(is_private, std::nullopt, false);
    return ACTIVE_WINDOW_ID;
  }
  static std::shared_ptr<cef::RequestContext> context_of(WindowId window, std::uint64_t space) {
    auto ui = ui_for_id(window)->take();
    return request_context_for_tab_space(*ui, space);
  }
  static void isolate(WindowId window, std::uint64_t space) {
    ui_for_id(window)->take()->store.space_mut(space)->isolated = true;
  }
  // The cookies the context sends to the test server.
  std::size_t cookies_in(const std::shared_ptr<cef::RequestContext>& context) {
    auto manager = context ? context->get_cookie_manager()
                           : cef::RequestContext::get_global_context()->get_cookie_manager();
    auto cookies = manager->get_cookies_for_url(server.url("/"));
    EXPECT_TRUE(cookies) << cookies.error();
    return cookies ? cookies->size() : 0;
  }
  void log_in(const std::shared_ptr<cef::RequestContext>& context) {
    ASSERT_NE(testing::open_browser(client, server.url("/set"), context), nullptr);
  }

  testing::HttpTestServer server;
  std::shared_ptr<EngineTestClient> client = std::make_shared<EngineTestClient>();
};

TEST_F(SpaceContextsOnTheEngine, ACookieStaysInItsIsolatedSpace) {
  const WindowId first = open_window(false);
  const WindowId second = open_window(false);
  isolate(first, 1);
  isolate(second, 1);  // the same space id in another window
  const auto personal = context_of(first, 1);
  ASSERT_NE(personal, nullptr);
  EXPECT_FALSE(personal->is_global());
  EXPECT_EQ(context_of(first, 1), personal) << "one context per space, made once";

  log_in(personal);
  EXPECT_EQ(cookies_in(personal), 1u);
  EXPECT_EQ(cookies_in(context_of(second, 1)), 0u) << "space 1 of another window";
  EXPECT_EQ(context_of(first, 2), nullptr) << "a space that is not isolated uses the profile";
  EXPECT_EQ(cookies_in(nullptr), 0u) << "the default profile";
}

TEST_F(SpaceContextsOnTheEngine, AProfileComesBackForItsSpaceAndNeverForANewOne) {
  const WindowId window = open_window(false);
  isolate(window, 2);
  log_in(context_of(window, 2));
  const std::string key = ui_for_id(window)->take()->store.space(2)->storage_key;

  // A restart: the contexts keep their cookies on disk and go; the space ids start over.
  ASSERT_TRUE(context_of(window, 2)->store_cookies());
  for (auto& browser : client->browsers())
    browser->get_host()->close_browser(true);
  testing::run_loop_until(
      [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
      10s);
  reset_ui_statics_for_testing();

  const WindowId restored = open_window(false);
  isolate(restored, 2);
  const WindowId fresh = open_window(false);
  isolate(fresh, 2);
  ui_for_id(restored)->take()->store.space_mut(2)->storage_key = key;  // as the session gives it
  EXPECT_EQ(cookies_in(context_of(restored, 2)), 1u) << "the restored space is still logged in";
  EXPECT_EQ(cookies_in(context_of(fresh, 2)), 0u) << "a new space 2 never opens the old profile";

  // Deleting the space (or turning isolation off) removes what it kept.
  discard_space_storage(*ui_for_id(restored)->take()->store.space_mut(2));
  EXPECT_FALSE(fs::exists(space_profile_folder(key)));
}

TEST_F(SpaceContextsOnTheEngine, APrivateWindowKeepsNothingOnceClosed) {
  const WindowId normal = open_window(false);
  const WindowId first_private = open_window(true);
  isolate(first_private, 1);  // a private window's spaces all use its own context
  const auto private_context = context_of(first_private, 1);
  ASSERT_NE(private_context, nullptr);
  EXPECT_EQ(context_of(first_private, 2), private_context);
  log_in(private_context);
  EXPECT_EQ(cookies_in(private_context), 1u);
  EXPECT_EQ(cookies_in(nullptr), 0u);
  EXPECT_EQ(cookies_in(context_of(normal, 1)), 0u);

  for (auto& browser : client->browsers())
    browser->get_host()->close_browser(true);
  testing::run_loop_until(
      [&] { return client->events_starting("before_close").size() >= client->browsers().size(); },
      10s);
  close_window_by_id(first_private);

  const WindowId next_private = open_window(true);
  EXPECT_EQ(cookies_in(context_of(next_private, 1)), 0u);
  EXPECT_EQ(cookies_in(nullptr), 0u);
  EXPECT_TRUE(!fs::exists(space_profiles_root()) || fs::is_empty(space_profiles_root()))
      << "nothing of the private window reached the disk";
}

}  // namespace
}  // namespace orbitnest::mac
