// A visit whose page was still loading when the browser was killed was recorded under its
// address; when the restored tab loads that page again, on Debian's Chromium, the visit takes
// the page's title, though it is no new visit of the history's newest address.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/history_store.h"
#include "core/state/session_snapshot.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

std::string history_title(const std::string& url) {
  for (const auto& entry : persistence::HistoryStore::load().entries)
    if (entry.url == url)
      return entry.title;
  return "(none)";
}

class HistoryTitlesOnChromium : public testing::EngineWindowTest {};

TEST_F(HistoryTitlesOnChromium, AVisitLeftUntitledByAKillTakesItsTitleWhenTheRestoredTabLoads) {
  serve("/slow", "<!doctype html><html><head><meta charset=utf-8><title>Slow Page</title>"
                 "</head><body>here</body></html>");
  serve("/other", "<!doctype html><title>Other</title>");
  const std::string slow = server_->url("/slow");
  const std::string other = server_->url("/other");
  // What the killed run left: the tab showing the page, still titled with its address, and the
  // page's visit under its address (newest or not), or no visit yet when the kill came between
  // the tab's save and the visit's.
  enum class Left { OlderVisit, NewestVisit, NoVisit };
  for (const Left left : {Left::OlderVisit, Left::NewestVisit, Left::NoVisit}) {
    SCOPED_TRACE(left == Left::OlderVisit    ? "an older visit"
                 : left == Left::NewestVisit ? "the newest visit"
                                             : "no visit");
    {
      const std::string& newest = left == Left::NewestVisit ? slow : other;
      const std::string& older = left == Left::NewestVisit ? other : slow;
      persistence::HistoryStore history;
      history.record_visit(older, older == slow ? slow : "Other");
      history.record_visit(newest, newest == slow ? slow : "Other");
      for (auto& entry : history.entries)
        entry.last_visited_ms = entry.url == newest ? 2000 : 1000;
      if (left == Left::NoVisit)
        (void)history.remove_url(slow);
      ASSERT_TRUE(history.save());
      state::BrowserStore store;
      store.create_tab_with_pin(store.active_space_id, slow, slow, false, true);
      ASSERT_TRUE(store.to_session_snapshot().save());
    }
    create_browser_window(false, std::nullopt, true);
    const BrowserUiHandle window = ui_for_id(ACTIVE_WINDOW_ID);
    const std::uint64_t tab_id = window->take()->store.active_tab_id().value();
    testing::EngineTab tab{window, ACTIVE_WINDOW_ID, tab_id, nullptr};
    if (!testing::run_loop_until(
            [&] { return tab.meta().title == "Slow Page" && !tab.meta().loading; }, 20s))
      testing::wait_expired(fmt::format("the restored tab's title (it shows {})", tab.meta().title),
                            testing::scaled(20s));
    if (!testing::run_loop_until([&] { return history_title(slow) == "Slow Page"; }, 5s))
      ADD_FAILURE() << "the visit is titled " << history_title(slow);
    EXPECT_EQ(history_title(other), "Other");
    testing::close_engine_windows();
  }
}

}  // namespace
}  // namespace orbitnest::mac
