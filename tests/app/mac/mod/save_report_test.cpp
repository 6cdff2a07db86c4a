// Saves that fail on the test engine: the window tells of each store that could not be saved
// once for each reason, the changes stay in memory, and the next change saves them all once the
// folder takes files again; a store failing again after it saved is told of again.
//
// A folder made read-only with its mode bits binds no one running as root (the CI runs tests
// so), so the failures here are ones that bind root too: a folder standing where a save writes
// the store's new file before it takes the old one's place, and a plain file standing where
// the data folder goes. A mode-0555 folder is tried too
// when the tests do not run as root.

#include "app/mac/mod/save_report.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/store_file.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;

class SaveReports : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, "https://a.test/", true);
    testing::run_until_idle();
    auto ui = ui_for_id(ACTIVE_WINDOW_ID)->take();
    tab_ = ui->store.active_tab_id().value();
    browser_ = ui->tab_browsers.at(tab_);
  }
  void TearDown() override {
    if (fs::exists(folder()))
      fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_regular_file(folder()))
      fs::remove(folder());
    WindowTest::TearDown();
  }

  static fs::path folder() { return *persistence::data_dir(); }
  static fs::path file(const char* name) { return folder() / name; }
  // A folder where a save of the store writes first: no save of it can succeed, whoever runs,
  // while the file itself still reads as it was.
  static void block(const char* name) {
    flush_session_saves();  // a session write under way has its own file there
    fs::create_directories(persistence::temporary_path_for(file(name)));
  }
  static void unblock(const char* name) { fs::remove(persistence::temporary_path_for(file(name))); }

  // The toast the window shows once the loop ran, taken away so that the next one shows.
  static std::optional<std::string> take_toast() {
    flush_session_saves();
    testing::run_until_idle();
    auto ui = ui_for_id(ACTIVE_WINDOW_ID)->take();
    return std::exchange(ui->status_toast, std::nullopt);
  }
  void visit(const std::string& url) {
    engine_.engine().fire_navigation(browser_, url, 200, "Title of " + url,
                                     cef::TransitionType::link);
  }
  void bookmark(const std::string& url) {
    visit(url);
    (void)take_toast();
    toggle_bookmark_for_tab(tab_, "");
  }
  // The addresses, sorted.
  static std::vector<std::string> urls_of(const auto& entries) {
    std::vector<std::string> urls;
    for (const auto& entry : entries)
      urls.push_back(entry.url);
    std::sort(urls.begin(), urls.end());
    return urls;
  }
  std::vector<std::string> window_bookmarks() {
    return urls_of(ui_for_id(ACTIVE_WINDOW_ID)->take()->bookmarks.entries);
  }

  testing::TestEngineScope engine_;
  std::uint64_t tab_ = 0;
  std::shared_ptr<cef::Browser> browser_;
};

TEST_F(SaveReports, AStoreThatCannotBeSavedIsToldOfOnceAndKeepsItsChangesForTheNextSave) {
  ASSERT_FALSE(take_toast());
  block("bookmarks.json");

  bookmark("https://one.test/");
  const std::optional<std::string> told = take_toast();
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->starts_with("Bookmarks could not be saved: ")) << *told;
  EXPECT_GT(told->size(), std::string("Bookmarks could not be saved: ").size());
  bookmark("https://two.test/");
  EXPECT_EQ(take_toast(), std::nullopt) << "the same failure again";
  EXPECT_EQ(window_bookmarks(), (std::vector<std::string>{"https://one.test/", "https://two.test/"}));

  // Another store's failure is its own.
  block("history.json");
  visit("https://three.test/");
  const std::optional<std::string> history_told = take_toast();
  ASSERT_TRUE(history_told);
  EXPECT_TRUE(history_told->starts_with("History could not be saved: ")) << *history_told;
  visit("https://four.test/");
  EXPECT_EQ(take_toast(), std::nullopt);

  // The folder takes files again: the next change saves every change kept.
  unblock("bookmarks.json");
  unblock("history.json");
  bookmark("https://five.test/");
  EXPECT_EQ(take_toast(), std::nullopt);
  EXPECT_EQ(urls_of(persistence::BookmarkStore::load().entries),
            (std::vector<std::string>{"https://five.test/", "https://one.test/",
                                      "https://two.test/"}));
  const std::vector<std::string> visits = urls_of(persistence::HistoryStore::load().entries);
  for (const char* url : {"https://one.test/", "https://two.test/", "https://three.test/",
                          "https://four.test/", "https://five.test/"})
    EXPECT_NE(std::find(visits.begin(), visits.end(), url), visits.end()) << url;

  // Failing again after a save is news again, and so is another reason.
  block("bookmarks.json");
  bookmark("https://six.test/");
  EXPECT_TRUE(take_toast().value_or("").starts_with("Bookmarks could not be saved: "));
  fs::remove_all(folder());
  testing::write_file(folder(), "a plain file where the data folder goes");
  toggle_bookmark_for_tab(tab_, "");
  const std::optional<std::string> other_reason = take_toast();
  ASSERT_TRUE(other_reason);
  EXPECT_TRUE(other_reason->starts_with("Bookmarks could not be saved: ")) << *other_reason;
  EXPECT_NE(other_reason, told);
  EXPECT_EQ(window_bookmarks(),
            (std::vector<std::string>{"https://five.test/", "https://one.test/",
                                      "https://two.test/"}));
  // Stores failing in one go are told of together, so that no notice hides another (a new page's
  // tab is saved before its visit).
  visit("https://seven.test/");
  const std::string together = take_toast().value_or("");
  EXPECT_TRUE(together.starts_with("Session and History could not be saved: ")) << together;
}

// The session is written on a thread of its own; its failure reaches the window all the same.
TEST_F(SaveReports, TheSessionWrittenInTheBackgroundIsToldOfToo) {
  block("session.json");
  visit("https://one.test/");
  const std::optional<std::string> told = take_toast();
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->starts_with("Session could not be saved: ")) << *told;
  visit("https://two.test/");
  EXPECT_EQ(take_toast(), std::nullopt);
}

TEST_F(SaveReports, AReadOnlyDataFolderIsToldOf) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "mode bits bind no one running as root; the other tests cover it";
  visit("https://one.test/");
  (void)take_toast();
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  toggle_bookmark_for_tab(tab_, "");
  EXPECT_TRUE(take_toast().value_or("").starts_with("Bookmarks could not be saved: Permission denied"));
  EXPECT_EQ(window_bookmarks(), std::vector<std::string>{"https://one.test/"});
}

}  // namespace
}  // namespace orbitnest::mac
