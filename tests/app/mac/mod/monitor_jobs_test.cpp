// Page monitors from the window: watching a tab's page, checks on a few background threads with
// their messages, the settings rows, and results that arrive for a monitor that is gone.

#include "app/mac/mod/monitor_jobs.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/controls.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;

// Inserts both texts without escaping, so callers pass plain text that contains no markup.
std::string page(std::string_view title, std::string_view body) {
  return "<html><head><title>" + std::string(title) + "</title></head><body>" + std::string(body) +
         "</body></html>";
}

// Runs real fetches against a local server from one window with id 1. Results come back in two
// stages, a background fetch and then a task on the engine's queue, and drain waits for both.
class MonitorJobs : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    server.on("/watched", testing::ScriptedResponse::text(page("Prices", "apples 3")));
  }
  // Waits for the jobs first, so no fetch is still running when the settings change and the server
  // goes away. The thread refusal and the time-out outlive a test, so they are put back here for
  // the next one.
  void TearDown() override {
    wait_for_monitor_jobs();
    refuse_monitor_threads_for_testing(false);
    set_monitor_fetch_timeout_for_testing(monitor::kFetchTimeout);
    WindowTest::TearDown();
  }
  static BrowserUiCell::Lease window() { return ui_for_id(1)->take(); }
  // Copies the message out, so the lease ends with the call. An empty optional means that nothing
  // was reported.
  static std::optional<std::string> notice() { return window()->settings_status; }
  // Every fetch finished and its result applied.
  void drain() {
    // The order matters: finished fetches leave their results on the engine's queue, so running
    // the queue first would miss them.
    wait_for_monitor_jobs();
    engine.run_until_idle();
  }
  void open_tab(const std::string& url) { window()->store.create_tab(std::nullopt, url, true); }
  // With the settings window showing, messages land in settings_status, where notice reads them;
  // when it is hidden they come as alerts.
  void show_settings() { window()->settings_view->window->order_front(); }
  // A monitor of the served page, added from the active tab with the settings window open.
  void watch(const std::string& path = "/watched") {
    open_tab(server.url(path));
    show_settings();
    monitor_active_page_action(nullptr);
    drain();
    // Also confirms that the baseline was taken, which the tests that change the page afterwards
    // depend on.
    ASSERT_EQ(notice(), "Added page change monitor for " + server.url(path) + ".");
  }
  // The watched page answers only after `delay`.
  void serve_watched_after(std::chrono::milliseconds delay) {
    auto slow = testing::ScriptedResponse::text(page("Prices", "apples 3"));
    slow.delay = delay;
    server.on("/watched", slow);
  }

  cef::testing::TestEngine engine;
  testing::HttpTestServer server;
};

TEST_F(MonitorJobs, AddingAPageTakesItsBaselineAndSaysSo) {
  // Settings hidden: the message comes as an alert.
  open_tab(server.url("/watched"));
  // The answer is prepared before the action, because the alert appears while drain is running.
  testing::answer_alert("OK");
  monitor_active_page_action(nullptr);
  drain();
  EXPECT_EQ(script().shown_alerts().back()->message_text, "Page Change Monitor says");
  EXPECT_EQ(script().shown_alerts().back()->informative_text,
            "Added page change monitor for " + server.url("/watched") + ".");
  // Reads the saved store and not the one in memory, so this also proves that the new monitor was
  // written out.
  const auto stored = monitor::PageMonitorStore::load();
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].title, "Prices");
  EXPECT_EQ(stored.entries[0].change_summary, "Baseline captured");

  // A page that is not http or https is not watched, and nothing is said.
  for (const char* url : {"ob://newtab", "file:///tmp/a.html", "HTTP://127.0.0.1/"}) {
    open_tab(url);
    monitor_active_page_action(nullptr);
    drain();
  }
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.size(), 1u);

  // A page that fails: the message says why and nothing is stored.
  show_settings();
  open_tab(server.url("/missing"));
  monitor_active_page_action(nullptr);
  drain();
  EXPECT_EQ(notice(), "Could not monitor page: HTTP 404");
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.size(), 1u);
}

TEST_F(MonitorJobs, ChecksReportChangesAlwaysAndTheRestOnlyWhenAsked) {
  watch();
  const std::string url = server.url("/watched");

  check_monitor_by_id_action(nullptr);  // no sender: the first row
  drain();
  EXPECT_EQ(notice(), "No changes detected on " + url + ".");

  // Clears the earlier message, so an empty notice afterwards means silence and not a leftover.
  window()->settings_status.reset();
  // False marks the check as unattended; check_all_monitors_action below is the asked-for form
  // that also reports failures.
  check_all_page_monitors(false);
  drain();
  EXPECT_EQ(notice(), std::nullopt) << "an unattended check of an unchanged page says nothing";

  // The baseline already holds "apples 3", so the summary names just the added "pears 5".
  server.on("/watched", testing::ScriptedResponse::text(page("Prices", "apples 3 pears 5")));
  check_all_page_monitors(false);
  drain();
  EXPECT_EQ(notice(), "Page changed (" + url + "): New terms: pears 5");
  EXPECT_TRUE(monitor::PageMonitorStore::load().entries.at(0).changed);

  // Failures: unattended ones are silent, asked-for ones say why; the store keeps its baseline.
  server.on("/watched", testing::ScriptedResponse::text("gone", 500));
  window()->settings_status.reset();
  check_all_page_monitors(false);
  drain();
  EXPECT_EQ(notice(), std::nullopt);
  check_all_monitors_action(nullptr);
  drain();
  EXPECT_EQ(notice(), "Monitor check failed: HTTP 500");
  // The failed checks left the summary of the last successful one in place.
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.at(0).change_summary, "New terms: pears 5");
}

TEST_F(MonitorJobs, APageThatNeverAnswersFailsWithItsAddress) {
  watch();
  serve_watched_after(5s);
  // Shortened after watch, so the baseline fetch keeps the normal limit. The page needs 5 s and
  // the fetch gives up after 300 ms, which makes the message carry the address in place of an HTTP
  // status.
  set_monitor_fetch_timeout_for_testing(300ms);
  check_all_monitors_action(nullptr);
  drain();
  EXPECT_EQ(notice(), "Monitor check failed: failed fetching " + server.url("/watched"));
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.size(), 1u);
}

// The page answers after 600 s and the fetch would time out after 20 s, so finishing within 5 s
// can come from nothing but the cancellation.
TEST_F(MonitorJobs, QuittingEndsACheckThePageNeverAnswers) {
  watch();
  serve_watched_after(600s);
  set_monitor_fetch_timeout_for_testing(20s);
  // Adding the monitor has already made requests, so the wait below counts from here.
  const std::size_t before = server.request_count();
  check_all_monitors_action(nullptr);
  // Cancels once the request has reached the server, so the fetch is truly under way and not still
  // queued.
  ASSERT_TRUE(server.wait_for_requests(before + 1, 10s));

  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel_every_worker_pool();
  drain();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s) << "not the fetch's time-out";
  // A cancelled fetch is reported just like one that timed out, and the monitor stays in the
  // store.
  EXPECT_EQ(notice(), "Monitor check failed: failed fetching " + server.url("/watched"));
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.size(), 1u);
}

TEST_F(MonitorJobs, AResultForADeletedMonitorIsDropped) {
  watch();
  auto slow = testing::ScriptedResponse::text(page("Prices", "apples 4"));
  // Long enough for the delete below to happen while the check is still waiting for its answer.
  slow.delay = 300ms;
  server.on("/watched", slow);
  check_monitor_by_id_action(nullptr);
  // Without a sender both actions use the first row, so this removes the very monitor being
  // checked.
  delete_monitor_by_id_action(nullptr);
  EXPECT_EQ(notice(), "Removed page monitor.");
  drain();
  EXPECT_EQ(notice(), "Removed page monitor.") << "no report with an empty address";
  EXPECT_TRUE(monitor::PageMonitorStore::load().entries.empty());
}

TEST_F(MonitorJobs, ChecksShareAFewThreadsAndEveryResultArrives) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  server.set_fallback([&](const testing::RecordedRequest& request) {
    const int now = ++running;
    int seen = most;
    // Raises the maximum without a lock. A failed exchange reloads seen: if this thread has 3 and
    // another has just stored 4, seen becomes 4 and the loop ends without lowering it.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holds each request open so that they overlap; if they finished at once the maximum would say
    // little about the thread limit.
    std::this_thread::sleep_for(50ms);
    --running;
    return testing::ScriptedResponse::text(page("P", request.path() + " v2"));
  });
  // Adds the monitors straight to the store with the baseline "old". No fetch is made for them, so
  // the 12 requests counted below all come from the check, and every page differs from its
  // baseline.
  with_monitors([&](monitor::PageMonitorStore& store) {
    for (int i = 0; i < 12; ++i)
      (void)store.add_or_update(server.url("/p" + std::to_string(i)), "P", "old");
  });
  check_all_page_monitors(false);
  drain();
  EXPECT_LE(most.load(), static_cast<int>(kMonitorWorkerThreads));
  EXPECT_EQ(server.request_count(), 12u);
  with_monitors([](const monitor::PageMonitorStore& store) {
    for (const auto& entry : store.entries)
      EXPECT_TRUE(entry.changed) << entry.url;
  });
}

TEST_F(MonitorJobs, ChecksWithoutAThreadAreReportedAndTheBrowserGoesOn) {
  watch();
  // Set after watch, which needs a thread to take the baseline.
  refuse_monitor_threads_for_testing(true);
  window()->settings_status.reset();
  check_all_page_monitors(false);
  drain();
  EXPECT_EQ(notice(), std::nullopt);
  check_all_monitors_action(nullptr);
  drain();
  // The failure to start a thread arrives as an ordinary failed result, so it follows the same
  // rule as other failures: silent when unattended, reported when asked for.
  EXPECT_EQ(notice(), "Monitor check failed: no background thread could be started");
  // The active tab still shows the watched page, so this goes through the path for adding a
  // monitor, which has its own wording.
  monitor_active_page_action(nullptr);
  drain();
  EXPECT_EQ(notice(), "Could not monitor page: no background thread could be started");
}

TEST_F(MonitorJobs, OpeningAMonitorClearsItsMarkAndOpensItsPage) {
  watch();
  // Sets the mark by hand, so the test needs no changed page to have something to clear.
  with_monitors([](monitor::PageMonitorStore& store) { store.entries[0].changed = true; });
  const std::size_t tabs = window()->store.tabs.size();
  open_monitor_by_id_action(nullptr);
  // Checked in the saved store, so clearing the mark must also have been saved.
  EXPECT_FALSE(monitor::PageMonitorStore::load().entries.at(0).changed);
  EXPECT_EQ(window()->store.tabs.size(), tabs + 1);

  // Past the end: open only redraws, delete still reports.
  auto past_end = appkit::NSButton::create({});
  // The tag is the row number. With one monitor stored the valid row is 0, so 5 matches nothing.
  past_end->set_tag(5);
  open_monitor_by_id_action(past_end.get());
  EXPECT_EQ(window()->store.tabs.size(), tabs + 1);
  delete_monitor_by_id_action(past_end.get());
  EXPECT_EQ(notice(), "Removed page monitor.");
  // The message was shown although no row matched, so the count is what proves that the monitor is
  // still there.
  EXPECT_EQ(monitor::PageMonitorStore::load().entries.size(), 1u);
}

}  // namespace
}  // namespace orbitnest::mac
