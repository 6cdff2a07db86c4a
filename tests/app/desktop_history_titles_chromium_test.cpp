// The whole program on the desktop (pages in the engine's own windows): a visit recorded under
// its address because the program was killed while its page loaded takes the page's title when
// the restored tab loads the page again at the next start.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/persistence/history_store.h"
#include "core/persistence/store_file.h"
#include "core/state/browser_store.h"
#include "core/state/session_snapshot.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/loopback_port.h"

namespace orbitnest::testing {
namespace {

using namespace std::chrono_literals;

class DesktopHistoryTitles : public DesktopJourneys {};

TEST_F(DesktopHistoryTitles, AVisitLeftUntitledByAKillTakesItsTitleWhenTheRestoredTabLoads) {
  // The first run's page commits and then stalls before its title; the next run's comes whole.
  const std::string head = "<!doctype html><html><head><meta charset=utf-8><!-- " +
                           std::string(4096, '.') + " -->";
  const std::string rest = "<title>Slow Page</title></head><body>here</body></html>";
  // The server answers until the journey ends, after this body.
  auto asked = std::make_shared<std::atomic<int>>(0);
  journey.server.set_fallback([asked, head, rest](const RecordedRequest& request) {
    if (request.path() != "/slow.html")
      return ScriptedResponse::text("not here", 404);
    ScriptedResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    if ((*asked)++ == 0) {
      page.pieces = {head, rest};
      page.pause_between_pieces = 600s;
      page.framing = ScriptedResponse::Framing::Chunked;
    } else {
      page.body = head + rest;
    }
    return page;
  });
  const std::string slow = journey.server.url("/slow.html");
  std::filesystem::path history_file;
  std::filesystem::path session_file;
  {
    user_dirs::ScopedHomeOverride home(journey.home.path());
    history_file = *persistence::data_file_path("history.json");
    session_file = *persistence::data_file_path("session.json");
  }
  const auto visit_title = [&] {
    for (const auto& entry : persistence::HistoryStore::load_from(history_file).entries)
      if (entry.url == slow)
        return entry.title;
    return std::string("(none)");
  };

  journey.run_program("/slow.html");
  ASSERT_TRUE(eventually([&] {
    return visit_title() == slow && read_file(session_file).find(slow) != std::string::npos;
  })) << "the loading page's visit and tab were not saved; the visit is titled " << visit_title();
  journey.program.reset();  // killed while the page loads

  journey.program.emplace(ORBITNEST_BROWSER_PROGRAM, journey.home.path(), free_loopback_port(),
                          std::vector<std::string>{},
                          std::vector<std::pair<std::string, std::string>>{
                              {"DISPLAY", journey.screen->display()}, {"ORBITNEST_HEADLESS", "0"}});
  ASSERT_TRUE(eventually([&] { return *asked >= 2; })) << "the restored tab never asked again";
  EXPECT_TRUE(eventually([&] { return visit_title() == "Slow Page"; }))
      << "the visit is titled " << visit_title();
}

// The same visit in a tab restored behind another: its page loads when the tab is first shown.
TEST_F(DesktopHistoryTitles, AVisitLeftUntitledTakesItsTitleWhenItsRestoredBackgroundTabIsShown) {
  journey.server.on("/slow.html", html("<!doctype html><title>Slow Page</title><p>here</p>"));
  journey.server.on("/other.html", html("<!doctype html><title>Other Page</title><p>other</p>"));
  const std::string slow = journey.server.url("/slow.html");
  const std::string other = journey.server.url("/other.html");
  std::filesystem::path history_file;
  {
    user_dirs::ScopedHomeOverride home(journey.home.path());
    persistence::HistoryStore history;
    history.record_visit(other, "Other Page");
    history.record_visit(slow, slow);
    ASSERT_TRUE(history.save());
    state::BrowserStore store;
    store.create_tab_with_pin(store.active_space_id, slow, slow, false, false);
    store.create_tab_with_pin(store.active_space_id, other, "Other Page", false, true);
    ASSERT_TRUE(store.to_session_snapshot().save());
    history_file = *persistence::data_file_path("history.json");
  }
  const auto visit_title = [&] {
    for (const auto& entry : persistence::HistoryStore::load_from(history_file).entries)
      if (entry.url == slow)
        return entry.title;
    return std::string("(none)");
  };
  journey.program.emplace(ORBITNEST_BROWSER_PROGRAM, journey.home.path(), free_loopback_port(),
                          std::vector<std::string>{},
                          std::vector<std::pair<std::string, std::string>>{
                              {"DISPLAY", journey.screen->display()}, {"ORBITNEST_HEADLESS", "0"}});
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Other Page"); }));
  ASSERT_TRUE(eventually([&] {
    journey.run("xdotool key --clearmodifiers ctrl+1");
    return requested(journey.server, "/slow.html") && journey.window_titled("Slow Page");
  })) << "the restored background tab never showed its page";
  EXPECT_TRUE(eventually([&] { return visit_title() == "Slow Page"; }))
      << "the visit is titled " << visit_title();
}

}  // namespace
}  // namespace orbitnest::testing
