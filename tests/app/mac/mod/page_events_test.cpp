// A tab's page reports on the test engine: titles, addresses, loads and icons land only on the
// document they are about, so no page's title is ever paired with another page's address in the
// tab, its bookmark or the history, whatever order the reports come in.

#include "app/mac/mod/page_events.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using cef::TransitionType;

class PageEvents : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, "https://a.test/", true);
    testing::run_until_idle();
    auto ui = ui_for_id(ACTIVE_WINDOW_ID)->take();
    tab_ = ui->store.active_tab_id().value();
    browser_ = ui->tab_browsers.at(tab_);
  }

  const state::TabMeta& tab() {
    meta_ = *ui_for_id(ACTIVE_WINDOW_ID)->take()->store.tab(tab_);
    return meta_;
  }
  // The history's title for the address; "(none)" without an entry.
  static std::string history_title(const std::string& url) {
    for (const auto& entry : persistence::HistoryStore::load().entries)
      if (entry.url == url)
        return entry.title;
    return "(none)";
  }
  // A handle that speaks for the document the tab's page shows now, for reports it makes later.
  std::shared_ptr<cef::Browser> this_document() const {
    return std::make_shared<cef::Browser>(browser_->state(), browser_->get_navigation_id());
  }
  void load(const std::string& url,
            const std::string& title = {},
            TransitionType transition = TransitionType::explicit_) {
    engine_.engine().fire_navigation(browser_, url, 200, title, transition);
  }

  testing::TestEngineScope engine_;
  std::uint64_t tab_ = 0;
  std::shared_ptr<cef::Browser> browser_;
  state::TabMeta meta_;
};

TEST_F(PageEvents, ANewPageShowsItsAddressUntilItsOwnTitleComes) {
  load("https://a.test/", "Page A");
  EXPECT_EQ(tab().title, "Page A");
  EXPECT_EQ(history_title("https://a.test/"), "Page A");

  struct Step {
    const char* what;
    std::string url;
    std::string title;  // what the page reports: empty for nothing
    TransitionType transition;
    std::string tab_title;
    std::string visit_title;  // the history's title of the url afterwards
  };
  const Step steps[] = {
      {"a link to a page that has not told its title", "https://b.test/", "", TransitionType::link,
       "https://b.test/", "https://b.test/"},
      {"a reload keeps the title it had", "https://b.test/", "", TransitionType::reload,
       "https://b.test/", "https://b.test/"},
      {"the page's own title", "https://b.test/", "Page B", TransitionType::reload, "Page B",
       "Page B"},
      {"back to a page from the cache: its visit keeps its own title", "https://a.test/", "",
       TransitionType::back_forward, "https://a.test/", "Page A"},
      {"a page whose title is blank shows New Tab, its visit its address", "https://c.test/", " ",
       TransitionType::link, "New Tab", "https://c.test/"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    load(step.url, step.title, step.transition);
    EXPECT_EQ(tab().url, step.url);
    EXPECT_EQ(tab().title, step.tab_title);
    EXPECT_EQ(history_title(step.url), step.visit_title);
  }
  EXPECT_EQ(history_title("https://b.test/"), "Page B");
}

TEST_F(PageEvents, ReportsOfAPageTheTabHasLeftChangeNothing) {
  load("https://a.test/", "Page A");
  const auto page_a = this_document();
  const std::uint64_t navigation_a = page_a->get_navigation_id();
  load("https://b.test/", "Page B");
  ASSERT_GT(browser_->get_navigation_id(), navigation_a);
  const std::string png = "\x89PNG";

  on_tab_title_change(tab_, page_a, "Page A, leaving");
  on_tab_address_change(tab_, page_a, "https://a.test/#gone");
  on_tab_loading_change(tab_, page_a, false, true, false);
  on_tab_favicon_loaded(tab_, navigation_a, std::vector<std::uint8_t>(png.begin(), png.end()));
  EXPECT_EQ(tab().url, "https://b.test/");
  EXPECT_EQ(tab().title, "Page B");
  EXPECT_FALSE(tab().favicon_png);
  EXPECT_EQ(history_title("https://a.test/"), "Page A");
  EXPECT_EQ(history_title("https://b.test/"), "Page B");
  EXPECT_EQ(history_title("https://a.test/#gone"), "(none)");

  // The page's own reports still count: a fragment of the same document keeps its title.
  on_tab_favicon_loaded(tab_, browser_->get_navigation_id(),
                        std::vector<std::uint8_t>(png.begin(), png.end()));
  EXPECT_TRUE(tab().favicon_png);
  engine_.engine().fire_address(browser_, "https://b.test/#part");
  EXPECT_EQ(tab().url, "https://b.test/#part");
  EXPECT_EQ(tab().title, "Page B");
}

TEST_F(PageEvents, AnAddressTypedIsNeverPairedWithThePageItLeaves) {
  load("https://a.test/", "Page A");
  navigate_active_tab_or_open("https://typed.test/");
  EXPECT_EQ(tab().url, "https://typed.test/");
  EXPECT_EQ(tab().title, "https://typed.test/");
  // The page being left retitles itself before the typed one arrives.
  engine_.engine().fire_title(browser_, "Page A (1 new)");
  EXPECT_EQ(tab().title, "https://typed.test/");
  toggle_bookmark_for_tab(tab_, "");
  toggle_bookmark_for_tab(tab_, "");  // Ctrl-D again takes it away

  load("https://typed.test/", "Typed");
  toggle_bookmark_for_tab(tab_, "");
  const auto bookmarks = persistence::BookmarkStore::load().entries;
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(bookmarks[0].url, "https://typed.test/");
  EXPECT_EQ(bookmarks[0].title, "Typed");
  EXPECT_EQ(history_title("https://a.test/"), "Page A");
  EXPECT_EQ(history_title("https://typed.test/"), "Typed");
}

}  // namespace
}  // namespace orbitnest::mac
