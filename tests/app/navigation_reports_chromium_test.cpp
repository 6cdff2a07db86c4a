// What a page reports lands on the page it is about, on Debian's Chromium with pages of a local
// server: a link followed and the way back give each visit its own title; a title the page being
// left keeps setting never lands on the next page; and a restored tab whose page is slow
// to come loads the address the user typed instead, in the model, the window and on the wire.

#include <chrono>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/state/session_snapshot.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

std::string titled_page(std::string_view title, std::string_view body = "") {
  return fmt::format(
      "<!doctype html><html><head><meta charset=utf-8><title>{}</title></head><body>{}</body>"
      "</html>",
      title, body);
}

// The history's title of each address, as the omnibar suggests them.
std::map<std::string, std::string> visit_titles() {
  std::map<std::string, std::string> titles;
  for (const auto& entry : persistence::HistoryStore::load().entries)
    titles[entry.url] = entry.title;
  return titles;
}

class NavigationReportsOnChromium : public testing::EngineWindowTest {
 protected:
  void click_link(const testing::EngineTab& tab) {
    tab.run("document.getElementById('next').click()");
  }
  static void wait_for(const testing::EngineTab& tab,
                       const std::string& url,
                       const std::string& title) {
    if (!testing::run_loop_until(
            [&] {
              const auto meta = tab.meta();
              return meta.url == url && meta.title == title && !meta.loading;
            },
            15s))
      testing::wait_expired(fmt::format("the tab to show {} titled {} (it shows {} titled {})", url,
                                        title, tab.meta().url, tab.meta().title),
                            testing::scaled(15s));
  }
};

TEST_F(NavigationReportsOnChromium, ALinkAndTheWayBackGiveEachVisitItsOwnTitle) {
  serve("/a", titled_page("Page A", "<a id=next href='/b'>on</a>"));
  serve("/b", titled_page("Page B"));
  auto tab = open_window_with(server_->url("/a"));
  wait_for(tab, server_->url("/a"), "Page A");

  click_link(tab);
  wait_for(tab, server_->url("/b"), "Page B");
  // Back comes from the back/forward cache, whose page runs no script of its own again.
  tab.browser->go_back();
  wait_for(tab, server_->url("/a"), "Page A");
  testing::run_loop_for(500ms);
  EXPECT_EQ(tab.meta().title, "Page A");
  const auto titles = visit_titles();
  EXPECT_EQ(titles.at(server_->url("/a")), "Page A");
  EXPECT_EQ(titles.at(server_->url("/b")), "Page B");
}

TEST_F(NavigationReportsOnChromium, TheTitlesOfThePageBeingLeftNeverLandOnTheNext) {
  // The next page is slow and of another site, so it comes in a page process of its own while
  // the one being left still runs and keeps retitling itself, on its way out too.
  testing::HttpTestServer other_site;
  testing::ScriptedResponse next;
  next.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  next.body = titled_page("Page C");
  next.delay = 400ms;
  other_site.on("/c", next);
  const std::string c_url = fmt::format("http://localhost:{}/c", other_site.port());
  serve("/b",
        titled_page("Page B", fmt::format("<a id=next href='{}'>on</a><script>let n = 0;"
                                          "setInterval(() => document.title = 'B ' + (++n), 2);"
                                          "addEventListener('pagehide', () => document.title = "
                                          "'B leaving');</script>",
                                          c_url)));
  auto tab = open_window_with(server_->url("/b"));
  if (!testing::run_loop_until([&] { return tab.meta().title.starts_with("B "); }, 10s))
    testing::wait_expired("page B's titles", testing::scaled(10s));

  click_link(tab);
  std::string paired;
  const bool arrived = testing::run_loop_until(
      [&] {
        const auto meta = tab.meta();
        if (meta.url == c_url && meta.title.starts_with("B"))
          paired = meta.title;
        return meta.url == c_url && meta.title == "Page C" && !meta.loading;
      },
      15s);
  if (!arrived)
    testing::wait_expired("page C and its title", testing::scaled(15s));
  EXPECT_EQ(paired, "") << "page C's address shown with page B's title";
  testing::run_loop_for(500ms);
  EXPECT_EQ(tab.meta().title, "Page C");
  EXPECT_EQ(visit_titles().at(c_url), "Page C");
}

TEST_F(NavigationReportsOnChromium, AnAddressTypedIntoARestoredTabThatIsSlowToLoadWins) {
  testing::ScriptedResponse slow;
  slow.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  slow.body = titled_page("Restored");
  slow.delay = 2500ms;
  server_->on("/restored", slow);
  serve("/typed", titled_page("Typed"));
  // Two ways the typed address meets the restored tab: before its browser exists, and once it
  // does but before its page has run.
  for (const bool browser_first : {false, true}) {
    SCOPED_TRACE(browser_first ? "typed once the browser exists" : "typed before the browser");
    const std::size_t requests_before = server_->requests().size();
    {
      state::BrowserStore store;
      store.create_tab_with_pin(store.active_space_id, server_->url("/restored"), "Restored", false,
                                true);
      ASSERT_TRUE(store.to_session_snapshot().save());
    }
    create_browser_window(false, std::nullopt, true);
    const BrowserUiHandle window = ui_for_id(ACTIVE_WINDOW_ID);
    const std::uint64_t tab_id = window->take()->store.active_tab_id().value();
    if (browser_first && !testing::run_loop_until(
                             [&] { return window->take()->tab_browsers.contains(tab_id); }, 10s))
      testing::wait_expired("the restored tab's browser", testing::scaled(10s));
    load_url_in_tab(tab_id, server_->url("/typed"));

    testing::EngineTab tab{window, ACTIVE_WINDOW_ID, tab_id, nullptr};
    wait_for(tab, server_->url("/typed"), "Typed");
    // Past the restored page's delay: a late load of it would have come by now.
    testing::run_loop_for(3s);
    EXPECT_EQ(tab.meta().url, server_->url("/typed")) << "the model";
    std::string last_page;
    const auto requests = server_->requests();
    for (std::size_t i = requests_before; i < requests.size(); ++i)
      if (requests[i].path() != "/favicon.ico")
        last_page = requests[i].path();
    EXPECT_EQ(last_page, "/typed") << "the server";
    toggle_bookmark_for_tab(tab_id, "");
    const auto bookmarks = persistence::BookmarkStore::load().entries;
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks.front().url, server_->url("/typed"));
    EXPECT_EQ(bookmarks.front().title, "Typed");
    EXPECT_EQ(visit_titles().at(server_->url("/typed")), "Typed");
    toggle_bookmark_for_tab(tab_id, "");
    tab.browser = window->take()->tab_browsers.at(tab_id);
    EXPECT_EQ(tab.eval("location.href"), server_->url("/typed")) << "the window";
    testing::close_engine_windows();
  }
}

}  // namespace
}  // namespace orbitnest::mac
