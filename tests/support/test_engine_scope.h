#pragma once

// Tests of window and command code on the engine layer's test engine (no Chromium). Make a
// `TestEngineScope` (or derive a fixture from `TestEngineTest`); while it lives, the engine
// layer's browsers, tasks and clock are the test engine's, and the free functions below drive
// it. See platform/cef/testing/test_engine.h for what is recorded and what each event sends.
//
//   TEST_F(TestEngineTest, TitleReachesTheTab) {
//     auto client = std::make_shared<MyClient>();
//     cef::BrowserHost::create_browser({.width = 800, .height = 600}, client, "https://a.test/",
//                                      {}, nullptr);
//     run_until_idle();                                // on_after_created
//     auto browser = created_browsers().at(0);
//     fire_navigation(browser, "https://a.test/", 200, "A page");
//     browser->get_host()->set_zoom_level(1);
//     EXPECT_EQ(recorded_calls(browser).back(), "set_zoom_level 1");
//     advance_clock(1000);                             // the 1 s tick runs once
//     browser->get_host()->close_browser(true);
//     run_until_idle();                                // do_close, on_before_close
//   }

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cef/testing/test_engine.h"

namespace orbitnest::testing {

// The test engine for one test (with a window harness, make it a member of an AppKitTest).
class TestEngineScope {
 public:
  TestEngineScope();
  explicit TestEngineScope(cef::testing::TestEngine::Options options);
  ~TestEngineScope();
  cef::testing::TestEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<cef::testing::TestEngine> engine_;
};

class TestEngineTest : public ::testing::Test {
 protected:
  cef::testing::TestEngine& engine() { return scope_.engine(); }

 private:
  TestEngineScope scope_;
};

// The test engine of the scope alive now (throws when there is none).
cef::testing::TestEngine& test_engine();

void run_until_idle();
void advance_clock(std::int64_t ms);
std::vector<std::shared_ptr<cef::Browser>> created_browsers();
void complete_pending_creations();
std::vector<std::string> recorded_calls(const std::shared_ptr<cef::Browser>& browser);

void fire_navigation(const std::shared_ptr<cef::Browser>& browser,
                     const std::string& url,
                     int status = 200,
                     const std::string& title = {});
void fire_load_end(const std::shared_ptr<cef::Browser>& browser, int status = 200);
void fire_title(const std::shared_ptr<cef::Browser>& browser, const std::string& title);
void fire_address(const std::shared_ptr<cef::Browser>& browser, const std::string& url);
void fire_close(const std::shared_ptr<cef::Browser>& browser);

}  // namespace orbitnest::testing
