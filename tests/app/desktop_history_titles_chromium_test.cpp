// The whole program on the desktop (pages in the engine's own windows): a visit recorded under
// its address because the program was killed while its page loaded takes the page's title when
// the restored tab loads the page again at the next start.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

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

class DesktopHistoryTitles : public DesktopJourneys {
 protected:
  // Serves /slow.html: its first answer commits the page and then stalls before the title; the
  // next ones come whole. Gives its address.
  std::string serve_page_stalling_once() {
    const std::string head =
        "<!doctype html><html><head><meta charset=utf-8><!-- " + std::string(4096, '.') + " -->";
    const std::string rest = "<title>Slow Page</title></head><body>here</body></html>";
    // The server answers until the journey ends, after this fixture's counter.
    journey.server.set_fallback([asked = asked, head, rest](const RecordedRequest& request) {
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
    return journey.server.url("/slow.html");
  }
  std::filesystem::path data_file(const std::string& name) const {
    user_dirs::ScopedHomeOverride home(journey.home.path());
    return *persistence::data_file_path(name);
  }
  std::string visit_title(const std::string& url) const {
    for (const auto& entry : persistence::HistoryStore::load_from(data_file("history.json")).entries)
      if (entry.url == url)
        return entry.title;
    return "(none)";
  }
  // The program again on the same home, restoring its session.
  void start_again() {
    journey.program.emplace(ORBITNEST_BROWSER_PROGRAM, journey.home.path(), free_loopback_port(),
                            std::vector<std::string>{},
                            std::vector<std::pair<std::string, std::string>>{
                                {"DISPLAY", journey.screen->display()}, {"ORBITNEST_HEADLESS", "0"}});
  }

  // Answers of /slow.html so far.
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
};

// Kills the program the moment a file named `name` lands in `folder` (renamed into place or
// written) holding `text`: at the first instant that file is on disk, before the program can
// write anything after it.
class KillWhenWritten {
 public:
  KillWhenWritten(const std::filesystem::path& folder,
                  std::string name,
                  std::string text,
                  pid_t pid)
      : folder_(folder), name_(std::move(name)), text_(std::move(text)), pid_(pid) {
    std::filesystem::create_directories(folder_);
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0)
      ::inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    watcher_ = std::thread([this] { watch(); });
  }
  ~KillWhenWritten() {
    stop_ = true;
    watcher_.join();
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  bool killed() const { return killed_; }

 private:
  void watch() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_ && !killed_ && fd_ >= 0) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0)
        continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      bool ours = false;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        ours = ours || (event->len > 0 && name_ == event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (ours && holds_text()) {
        ::kill(pid_, SIGKILL);
        killed_ = true;
      }
    }
  }

  bool holds_text() const {
    try {
      return read_file(folder_ / name_).find(text_) != std::string::npos;
    } catch (const std::exception&) {
      return false;  // replaced again meanwhile
    }
  }

  std::filesystem::path folder_;
  std::string name_;
  std::string text_;
  pid_t pid_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> killed_{false};
  std::thread watcher_;
};

// Killed at the instant the visit of a page still loading reaches the history file: the session
// on disk already shows that page in its tab, so the next start loads it and titles the visit.
TEST_F(DesktopHistoryTitles,
       AVisitSavedJustBeforeAKillHasItsTabSavedAndTakesItsTitleAtTheNextStart) {
  journey.server.on("/start.html", html("<!doctype html><title>Start Page</title><p>start</p>"));
  const std::string slow = serve_page_stalling_once();
  const std::string start = journey.server.url("/start.html");
  const std::filesystem::path history_file = data_file("history.json");
  const std::filesystem::path session_file = data_file("session.json");
  journey.run_program("/start.html");
  ASSERT_TRUE(eventually(
      [&] {
        return visit_title(start) == "Start Page" &&
               read_file(session_file).find(start) != std::string::npos;
      },
      kFirstPageShown))
      << "the start page's visit is titled " << visit_title(start);
  {
    KillWhenWritten kill(history_file.parent_path(), "history.json", slow, journey.program->pid());
    ASSERT_TRUE(kill.watching());
    journey.run("xdotool key --delay 20 ctrl+l");
    journey.run("xdotool type --delay 5 '" + slow + "'");
    journey.run("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return kill.killed() || *asked > 0; }))
        << "the typed address was never asked for; the keyboard is on: "
        << journey.keyboard_holder();
    ASSERT_TRUE(eventually([&] { return kill.killed(); }))
        << "the visit never reached the history file; it is titled " << visit_title(slow);
  }
  journey.program.reset();
  ASSERT_EQ(visit_title(slow), slow);
  EXPECT_NE(read_file(session_file).find(slow), std::string::npos)
      << "the history holds a visit that no saved tab shows: " << read_file(session_file);

  start_again();
  ASSERT_TRUE(eventually([&] { return *asked >= 2; }, kFirstPageShown))
      << "the restored tab never asked again";
  EXPECT_TRUE(eventually([&] { return visit_title(slow) == "Slow Page"; }))
      << "the visit is titled " << visit_title(slow);
  EXPECT_EQ(visit_title(start), "Start Page");
}

TEST_F(DesktopHistoryTitles, AVisitLeftUntitledByAKillTakesItsTitleWhenTheRestoredTabLoads) {
  const std::string slow = serve_page_stalling_once();
  const std::filesystem::path session_file = data_file("session.json");
  journey.run_program("/slow.html");
  ASSERT_TRUE(eventually(
      [&] {
        return visit_title(slow) == slow && read_file(session_file).find(slow) != std::string::npos;
      },
      kFirstPageShown))
      << "the loading page's visit and tab were not saved; the visit is titled "
      << visit_title(slow);
  journey.program.reset();  // killed while the page loads

  start_again();
  ASSERT_TRUE(eventually([&] { return *asked >= 2; }, kFirstPageShown))
      << "the restored tab never asked again";
  EXPECT_TRUE(eventually([&] { return visit_title(slow) == "Slow Page"; }))
      << "the visit is titled " << visit_title(slow);
}

// The same visit in a tab restored behind another: its page loads when the tab is first shown.
TEST_F(DesktopHistoryTitles, AVisitLeftUntitledTakesItsTitleWhenItsRestoredBackgroundTabIsShown) {
  journey.server.on("/slow.html", html("<!doctype html><title>Slow Page</title><p>here</p>"));
  journey.server.on("/other.html", html("<!doctype html><title>Other Page</title><p>other</p>"));
  const std::string slow = journey.server.url("/slow.html");
  const std::string other = journey.server.url("/other.html");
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
  }
  start_again();
  ASSERT_TRUE(eventually([&] { return journey.window_titled("Other Page"); }, kFirstPageShown));
  ASSERT_TRUE(eventually([&] {
    journey.run("xdotool key --clearmodifiers ctrl+1");
    return requested(journey.server, "/slow.html") && journey.window_titled("Slow Page");
  })) << "the restored background tab never showed its page";
  EXPECT_TRUE(eventually([&] { return visit_title(slow) == "Slow Page"; }))
      << "the visit is titled " << visit_title(slow);
}

}  // namespace
}  // namespace orbitnest::testing
