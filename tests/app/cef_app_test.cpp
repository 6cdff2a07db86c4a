#include "app/cef_app.h"

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/ui_statics.h"
#include "core/adblock/ad_blocker.h"
#include "core/config/app_config.h"
#include "core/state/clock.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::cef_app {
namespace {

using Switches = std::vector<std::pair<std::string, std::string>>;

const Switches kAlwaysAppended = {{"use-mock-keychain", ""},
                                  {"disable-features", "MediaRouter,FedCm"},
                                  {"disable-blink-features", "FedCm"}};

class CefApp : public ::testing::Test {
 protected:
  CefApp() : home_override_(home_.path()) {}
  void TearDown() override {
    mac::reset_ui_statics_for_testing();
    mac::reset_app_stores_for_testing();
  }

  testing::TempDir home_;
  user_dirs::ScopedHomeOverride home_override_;
};

TEST_F(CefApp, TheProxyComesTrimmedFromTheSettingsFileReadAtThatMoment) {
  struct Case {
    const char* proxy;
    Switches extra;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"  http://127.0.0.1:3128 \n", {{"proxy-server", "http://127.0.0.1:3128"}}},
      {"socks5://proxy.test:1080", {{"proxy-server", "socks5://proxy.test:1080"}}},
  };
  ObApp app(nullptr, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    config::AppConfig config;
    config.proxy_server = c.proxy;
    ASSERT_TRUE(config.save().has_value());

    auto command_line = cef::CommandLine::create();
    command_line->init_from_argv({"orbitnest", "--url=https://a.test/"});
    app.on_before_command_line_processing("", command_line.get());

    Switches expected = {{"url", "https://a.test/"}};
    expected.insert(expected.end(), kAlwaysAppended.begin(), kAlwaysAppended.end());
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(command_line->switches(), expected);
  }
  // Without a command line there is nothing to add to.
  EXPECT_NO_FATAL_FAILURE(app.on_before_command_line_processing("renderer", nullptr));
}

TEST_F(CefApp, TheStartAddressIsTheUrlSwitchUnlessItIsBlank) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"orbitnest"}, std::nullopt},
      {{"orbitnest", "--url="}, std::nullopt},
      {{"orbitnest", "--url=   "}, std::nullopt},
      {{"orbitnest", "--url=https://a.test/"}, "https://a.test/"},
      // Not trimmed: the window's own resolution deals with the spaces.
      {{"orbitnest", "--url=  news.test  "}, "  news.test  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto command_line = cef::CommandLine::create();
    command_line->init_from_argv(c.argv);
    EXPECT_EQ(start_address_from(command_line.get()), c.expected);
  }
  EXPECT_EQ(start_address_from(nullptr), std::nullopt);
}

TEST_F(CefApp, EachHandlerCarriesTheSharedObjectsToTheUiStartUp) {
  auto adblocker = std::make_shared<adblock::AdBlocker>();
  auto privacy = std::make_shared<privacy::SharedPrivacyConfig>();
  ObApp app(adblocker, privacy);
  // A table fetched just now: start-up has no reason to go to the network.
  mac::FX_RATES.emplace().updated_unix_secs = state::now_unix_ms() / 1000;

  auto first = app.get_browser_process_handler();
  auto second = app.get_browser_process_handler();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);

  first->on_context_initialized();
  EXPECT_EQ(mac::SHARED_ADBLOCKER, adblocker);
  EXPECT_EQ(mac::SHARED_PRIVACY, privacy);
  EXPECT_FALSE(app.outcome()->failure);
}

}  // namespace
}  // namespace orbitnest::cef_app
