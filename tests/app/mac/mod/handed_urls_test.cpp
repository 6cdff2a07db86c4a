// Links other programs hand to the running browser: each a tab of the window in front, the last
// one in front; only that one loads, the others load when shown, and a burst of them starts at
// most one page a second.

#include "app/mac/mod/handed_urls.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "app/mac/mod/app_delegate.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

const bool kApplicationInstalled = (ObApplication::shared_application(), true);

class HandedUrls : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(kApplicationInstalled);
    reset_handed_urls_for_testing();
    setup_ob_app_delegate();
    create_browser_window(false, std::string("https://one.test/"), false);
    testing::run_until_idle();
    testing::complete_pending_creations();
    testing::run_until_idle();
  }
  void TearDown() override {
    reset_handed_urls_for_testing();
    WindowTest::TearDown();
  }
  static BrowserUiCell::Lease window() { return ui_for_id(ACTIVE_WINDOW_ID)->take(); }
  // The handed tabs (by address) whose page was asked for.
  static std::vector<std::string> loading(const std::string& prefix) {
    std::vector<std::string> urls;
    auto ui = window();
    for (const auto& tab : ui->store.tabs) {
      if (tab.url.starts_with(prefix) &&
          (ui->pending_browser_tabs.contains(tab.id) || ui->tab_browsers.contains(tab.id)))
        urls.push_back(tab.url);
    }
    return urls;
  }
  static void hand(const std::vector<std::string>& urls) {
    std::vector<NSURL> handed;
    for (const std::string& url : urls)
      handed.push_back(NSURL::url_with_string(url));
    APP_DELEGATE->application_open_urls(handed);
    testing::run_until_idle();
  }

  testing::TestEngineScope engine;
};

TEST_F(HandedUrls, ABurstAddsTabsThatLoadWhenShownAndTheOneInFrontLoads) {
  std::vector<std::string> burst;
  for (int i = 0; i < 40; ++i)
    burst.push_back(fmt::format("https://burst.test/{}", i));
  hand(burst);
  {
    auto ui = window();
    ASSERT_EQ(ui->store.tabs.size(), 41u);
    EXPECT_EQ(ui->store.active_tab()->url, "https://burst.test/39");
    EXPECT_FALSE(ui->store.tab(ui->store.tabs[1].id)->loading) << "a tab waiting to be shown";
  }
  EXPECT_EQ(loading("https://burst.test/"), std::vector<std::string>{"https://burst.test/39"});

  // More come, one launch each, at once: the tab in front starts its page a second after the
  // last start, whichever it is then.
  for (int i = 40; i < 45; ++i)
    hand({fmt::format("https://burst.test/{}", i)});
  EXPECT_EQ(window()->store.active_tab()->url, "https://burst.test/44");
  EXPECT_EQ(loading("https://burst.test/").size(), 1u);
  testing::advance_clock(1000);
  testing::run_until_idle();
  EXPECT_EQ(loading("https://burst.test/"),
            (std::vector<std::string>{"https://burst.test/39", "https://burst.test/44"}));

  // A tab of the burst shown loads.
  std::uint64_t shown = 0;
  {
    auto ui = window();
    shown = ui->store.tabs[5].id;
  }
  activate_tab(shown);
  testing::run_until_idle();
  EXPECT_EQ(loading("https://burst.test/").size(), 3u);
}

}  // namespace
}  // namespace orbitnest::mac
