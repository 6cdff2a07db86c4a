// https-only mode on Debian's Chromium: an http address of a host the rules upgrade goes out over
// https to a local TLS server. Its test host name is mapped to 127.0.0.1 and its certificate is
// trusted by its key, both by switches this suite alone starts the engine with (the rules leave
// loopback addresses on http, so the host cannot be 127.0.0.1 itself).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/ui_statics.h"
#include "core/adblock/ad_blocker.h"
#include "core/privacy/request_privacy.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/tls_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

class HttpsUpgradeOnTheEngine : public testing::EngineWindowTest {
 protected:
  static void SetUpTestSuite() {
    tls_ = new testing::TlsTestServer({"upgrade.test"});
    appkit::NSApplication::shared().reset_for_testing();
    ASSERT_TRUE(cef::initialize(
        cef::MainArgs{{"orbitnest",
                       "--ignore-certificate-errors-spki-list=" + tls_->public_key_hash(),
                       "--host-resolver-rules=MAP upgrade.test 127.0.0.1"}},
        cef::Settings{.no_sandbox = true}, nullptr));
  }
  static void TearDownTestSuite() {
    stop_engine();
    delete tls_;
    tls_ = nullptr;
  }
  void SetUp() override {
    EngineWindowTest::SetUp();
    // The filter applies the privacy rules only beside a shield; this one has no lists.
    SHARED_ADBLOCKER = std::make_shared<adblock::AdBlocker>();
    SHARED_PRIVACY = shared_privacy_cfg();
  }
  static void set_https_only(bool on) {
    SHARED_PRIVACY->with_write([on](privacy::RuntimePrivacyConfig& c) { c.https_only_mode = on; });
  }

  static inline testing::TlsTestServer* tls_ = nullptr;
};

TEST_F(HttpsUpgradeOnTheEngine, AnHttpAddressOfAnUpgradedHostLoadsOverHttps) {
  testing::ScriptedResponse account = testing::ScriptedResponse::text(
      "<!doctype html><title>Secure</title><p>signed in</p>");
  account.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  tls_->http().on("/account", account);
  serve("/start", "<!doctype html><title>Start</title>");
  testing::EngineTab tab = open_window_with(server_->url("/start"));
  const std::string address = fmt::format("http://upgrade.test:{}/account?id=7", tls_->port());

  // Without https-only mode the address goes out as it is: plain http to a port that only
  // speaks TLS, so the engine itself does not upgrade it.
  set_https_only(false);
  tab.load(address);
  ASSERT_TRUE(testing::run_loop_until(
      [&] { return tls_->plain_http_requests() > 0 && tab.shows(address); }, 20s));
  EXPECT_EQ(tls_->http().request_count(), 0u);

  set_https_only(true);
  tab.load(address);
  ASSERT_TRUE(tab.titled("Secure")) << tab.meta().title << " at " << tab.meta().url;
  EXPECT_EQ(tab.meta().url, tls_->url("/account?id=7", "upgrade.test"));
  // The page's icon may be asked for too, sooner or later: only the page's requests count.
  std::vector<testing::RecordedRequest> requests;
  for (const auto& request : tls_->http().requests())
    if (request.path() == "/account")
      requests.push_back(request);
  ASSERT_EQ(requests.size(), 1u) << "sent once, over TLS";
  EXPECT_EQ(requests[0].target, "/account?id=7");
  EXPECT_EQ(requests[0].header("host"), fmt::format("upgrade.test:{}", tls_->port()));
}

}  // namespace
}  // namespace orbitnest::mac
