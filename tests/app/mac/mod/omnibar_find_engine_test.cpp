// What the omnibar, find and toast commands ask of a tab's engine browser, on the test engine:
// the address a submission loads, the searches the find bar runs and the results the tab's
// client hands back, and the toast's deadline on test time.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

class CommandsOnTheTestEngine : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, "https://site.test/", true);
    testing::run_until_idle();  // the tab's browser arrives
    handle = ui_for_id(1);
    auto ui = handle->take();
    tab_id = ui->store.tabs.at(0).id;
    ASSERT_TRUE(ui->tab_browsers.contains(tab_id));
    browser = ui->tab_browsers.at(tab_id);
    field = ui->toolbar->omnibar_field;
    testing::test_engine().clear_calls(browser);
  }
  void TearDown() override {
    handle.reset();
    browser.reset();
    WindowTest::TearDown();
  }
  // The calls since the last look, without the resizes that every relayout sends.
  std::vector<std::string> calls() {
    std::vector<std::string> kept;
    for (std::string& call : testing::recorded_calls(browser)) {
      if (!call.starts_with("was_resized"))
        kept.push_back(std::move(call));
    }
    testing::test_engine().clear_calls(browser);
    return kept;
  }

  testing::TestEngineScope engine;
  BrowserUiHandle handle;
  std::uint64_t tab_id = 0;
  std::shared_ptr<cef::Browser> browser;
  Ref<NSTextField> field;
};

TEST_F(CommandsOnTheTestEngine, SubmissionLoadsInTheLiveTab) {
  struct Case {
    std::string typed;
    std::string loaded;
  };
  for (const Case& c : std::vector<Case>{
           {"https://docs.test/a?b=1", "https://docs.test/a?b=1"},
           {"example.com", "https://example.com"},
           {"localhost:8080", "http://localhost:8080"},
           {"what is a browser", "https://www.google.com/search?q=what+is+a+browser"}}) {
    calls();
    focus_omnibar();
    testing::type_text(c.typed);
    submit_omnibar();
    EXPECT_EQ(calls(), (std::vector<std::string>{"load_url " + c.loaded, "set_focus 1"}))
        << c.typed;
    EXPECT_EQ(handle->take()->store.tabs.size(), 1u);
  }
  // A calculation loads nothing; the page gets the keyboard back.
  focus_omnibar();
  testing::type_text("2^10");
  submit_omnibar();
  EXPECT_EQ(calls(), std::vector<std::string>{"set_focus 1"});
  EXPECT_EQ(handle->take()->status_toast, "Copied 1,024");
}

TEST_F(CommandsOnTheTestEngine, FindSearchesStepsAndClears) {
  open_find_bar();
  EXPECT_EQ(calls(), std::vector<std::string>{"stop_finding 1"}) << "nothing to find yet";
  testing::type_text("ab");
  EXPECT_EQ(calls(), (std::vector<std::string>{"find 1 0 0 a", "find 1 0 0 ab"}));
  testing::test_engine().fire_find_result(browser, 3, 1);
  EXPECT_EQ(handle->take()->find_bar->counter->string_value(), "1 / 3");

  run_find_in_page(true, true);
  run_find_in_page(false, true);
  EXPECT_EQ(calls(), (std::vector<std::string>{"find 1 0 1 ab", "find 0 0 1 ab"}));
  testing::test_engine().fire_find_result(browser, 3, 3);
  EXPECT_EQ(handle->take()->find_bar->counter->string_value(), "3 / 3");

  // A query of spaces is sent as typed, with a zero counter.
  testing::press_key(NSKeyCode::delete_key);
  testing::press_key(NSKeyCode::delete_key);
  testing::type_text("  ");
  EXPECT_EQ(calls(), (std::vector<std::string>{"find 1 0 0 a", "stop_finding 1", "find 1 0 0  ",
                                                "find 1 0 0   "}));
  EXPECT_EQ(handle->take()->find_match_count, 0u);

  testing::press_key(NSKeyCode::escape);
  EXPECT_EQ(calls(), (std::vector<std::string>{"stop_finding 1", "set_focus 1"}));
  // Closed, the bar sends nothing; reopening searches again for the kept query.
  run_find_in_page(true, false);
  EXPECT_EQ(calls(), std::vector<std::string>{});
  open_find_bar();
  EXPECT_EQ(calls(), std::vector<std::string>{"find 1 0 0   "});
}

TEST_F(CommandsOnTheTestEngine, ToastDeadlineFollowsTestTime) {
  const std::uint64_t start = testing::test_engine().now_unix_ms();
  show_status_toast(0, "Saved");
  {
    auto ui = handle->take();
    EXPECT_EQ(ui->status_toast, "Saved");
    EXPECT_EQ(ui->toast_deadline_ms, start + 2200);
    EXPECT_TRUE(ui->toast->window->is_visible());
  }
  testing::advance_clock(1500);
  show_status_toast(1, "Copied 4");  // a later message restarts the time
  auto ui = handle->take();
  EXPECT_EQ(ui->toast_deadline_ms, start + 1500 + 2200);
  EXPECT_EQ(ui->toast->label->string_value(), "Copied 4");
}

}  // namespace
}  // namespace orbitnest::mac
