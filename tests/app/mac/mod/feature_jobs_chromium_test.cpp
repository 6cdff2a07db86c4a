// The window's background features on Debian's Chromium with local servers: a page monitor on a
// page shown in a tab reports the page's change on the maintenance tick after it changed; the
// toolbar's update pill, clicked, goes from a local release feed through the verified download
// to starting the installer (stopped before it gets anywhere) and quits; a backup restore, a
// sync pull and an import reach the open window while its page runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/maintenance_tick.h"
#include "app/mac/mod/monitor_jobs.h"
#include "app/mac/mod/monitor_schedule.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/update_actions.h"
#include "app/mac/mod/update_checks.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/window/hover_button.h"
#include "core/persistence/store_file.h"
#include "core/vault/sha256.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;
using namespace appkit;
using namespace std::chrono_literals;

// Both arguments go into the markup as they are, unescaped, so a title or body may itself hold
// tags.
std::string html(std::string_view title, std::string_view body) {
  return fmt::format("<!doctype html><html><head><title>{}</title></head><body>{}</body></html>",
                     title, body);
}

class FeaturesOnTheEngine : public testing::EngineWindowTest {
 protected:
  // The variable is removed before the engine starts, so a value inherited from the shell cannot
  // reach these tests; the update test puts its feed address in the window's config.
  static void SetUpTestSuite() {
    unsetenv("ORBITNEST_UPDATE_URL");
    start_engine(false);
  }
  // The order matters: background jobs are waited for while the windows, the data directory and
  // the server they may use still exist. Removing the whole data directory then keeps bookmarks
  // and config saved by one test out of the next.
  void TearDown() override {
    wait_for_monitor_jobs();
    wait_for_update_jobs();
    wait_for_folder_sync();
    testing::close_engine_windows();
    fs::remove_all(*persistence::data_dir());
    server_.reset();
  }

  // A window whose active tab shows the page, with its settings window open.
  BrowserUiHandle open_window_with(const std::string& url) {
    // The qualified name is needed: this method hides the base class's one of the same name, and
    // an unqualified call would call itself without end.
    BrowserUiHandle window = EngineWindowTest::open_window_with(url).window;
    window->take()->settings_view->window->order_front();
    return window;
  }
  static std::string notice_of(const BrowserUiHandle& window) {
    // No status and an empty one both read as an empty string, which is what lets a test wait for
    // the first notice.
    return window->take()->settings_status.value_or("");
  }
};

TEST_F(FeaturesOnTheEngine, AMonitorReportsTheChangeOnTheTickAfterThePageChanged) {
  server_->on("/prices", testing::ScriptedResponse::text(html("Prices", "apples 3")));
  const std::string url = server_->url("/prices");
  BrowserUiHandle window = open_window_with(url);

  monitor_active_page_action(nullptr);
  // The page is changed only once this notice is there. The notice expected at the end names just
  // "pears 5", so "apples 3" has to be the text the monitor compares with.
  ASSERT_TRUE(testing::run_loop_until([&] { return !notice_of(window).empty(); }));
  EXPECT_EQ(notice_of(window), "Added page change monitor for " + url + ".");

  server_->on("/prices", testing::ScriptedResponse::text(html("Prices", "apples 3 pears 5")));
  // The ten minutes since the last pass are over: the next tick checks.
  LAST_MONITOR_POLL_MS = 0;
  start_maintenance_ticker();
  // The notice of the added monitor is still showing at this point, so the wait is for the new
  // prefix and not merely for some text.
  ASSERT_TRUE(testing::run_loop_until([&] { return notice_of(window).starts_with("Page changed"); }, 10s))
      << notice_of(window);
  EXPECT_EQ(notice_of(window), "Page changed (" + url + "): New terms: pears 5");
}

TEST_F(FeaturesOnTheEngine, ABackupRestoreASyncPullAndAnImportReachTheOpenWindow) {
  server_->on("/page", testing::ScriptedResponse::text(html("Page", "text")));
  BrowserUiHandle window = open_window_with(server_->url("/page"));
  testing::TempDir folder;
  {
    // The block ends the hold on the window's state before the export action, which works on the
    // same window, is called.
    auto ui = window->take();
    ui->bookmarks.add_with_folder("https://kept.example/", "Kept", "");
    ASSERT_TRUE(ui->bookmarks.save());
    ASSERT_TRUE(ui->config.save());
  }
  const fs::path backup = folder.path() / "b.obbackup";
  // The answers are set up before the action because it asks while it runs: its notice is checked
  // right after the call, with no turn of the run loop between. An export takes the passphrase
  // twice, an import once.
  testing::answer_alert("Continue", {"passphrase", "passphrase"});
  testing::answer_save_panel(backup.string());
  export_backup_action(nullptr);
  ASSERT_TRUE(notice_of(window).starts_with("Exported ")) << notice_of(window);

  auto bookmarks_of = [&] {
    std::vector<std::string> urls;
    for (const auto& entry : window->take()->bookmarks.entries)
      urls.push_back(entry.url);
    return urls;
  };
  { auto ui = window->take(); ui->bookmarks.entries.clear(); ASSERT_TRUE(ui->bookmarks.save()); }
  testing::answer_open_panel(backup.string());
  testing::answer_alert("Continue", {"wrong"});
  import_backup_action(nullptr);
  EXPECT_EQ(notice_of(window), "Backup import failed: incorrect passphrase or tampered backup file");
  testing::answer_open_panel(backup.string());
  testing::answer_alert("Continue", {"passphrase"});
  import_backup_action(nullptr);
  EXPECT_TRUE(notice_of(window).starts_with("Restored ")) << notice_of(window);
  // The window's own list was emptied and saved above, so this entry can only have come from the
  // backup, and it is read from the open window's memory, not from disk.
  EXPECT_EQ(bookmarks_of(), std::vector<std::string>{"https://kept.example/"});

  // Push to a sync folder, change the bookmarks there, pull them back.
  const fs::path shared = folder.path() / "shared";
  fs::create_directories(shared);
  testing::answer_open_panel(shared.string());
  pick_sync_folder_action(nullptr);
  sync_push_now_action(nullptr);
  ASSERT_TRUE(testing::run_loop_until([&] { return notice_of(window).starts_with("Pushed "); }));
  // A separate store is saved over the local bookmarks.json just to get a file in the right format
  // for the shared folder. Saving the window's own store afterwards puts the local file back, so
  // that only the folder holds the "theirs" entry when the pull runs.
  persistence::BookmarkStore theirs;
  theirs.add_with_folder("https://theirs.example/", "Theirs", "");
  ASSERT_TRUE(theirs.save());
  fs::copy_file(*persistence::data_file_path("bookmarks.json"), shared / "bookmarks.json",
                fs::copy_options::overwrite_existing);
  ASSERT_TRUE(window->take()->bookmarks.save());
  sync_pull_now_action(nullptr);
  EXPECT_TRUE(notice_of(window).starts_with("Pulled ")) << notice_of(window);
  // A pull replaces the list instead of merging: the "kept" entry is gone.
  EXPECT_EQ(bookmarks_of(), std::vector<std::string>{"https://theirs.example/"});

  // Import a Chrome profile folder from the shared fixtures.
  testing::TempDir profile;
  // The copy is named Bookmarks, without an extension, as Chrome names the file in a profile
  // folder.
  fs::copy_file(testing::test_data_path("formats/chrome-json/minimal-Bookmarks.json"), profile.path() / "Bookmarks");
  testing::answer_open_panel(profile.path().string());
  import_custom_folder_action(nullptr);
  EXPECT_EQ(notice_of(window), "Imported 3 bookmarks and 0 history items from Chrome");
  // Unlike the pull, an import adds to what is there: the 1 pulled bookmark and the 3 imported
  // make 4.
  EXPECT_EQ(bookmarks_of().size(), 4u);
  // The page kept running through all of it.
  EXPECT_FALSE(window->take()->tab_browsers.empty());
}

// Last: a started installer quits the browser.
TEST_F(FeaturesOnTheEngine, TheUpdatePillLeadsFromTheFeedToAStartedInstaller) {
  const std::string image(200'000, 'z');
  vault::Sha256Hasher hasher;
  hasher.update(image);
  // Doubled braces are literal ones to fmt. The hash and size are computed from the same string
  // that is served as the download, so the two agree.
  server_->on("/releases/latest.json",
            testing::ScriptedResponse::json(fmt::format(
                R"({{"version":"0.2.0","dmg_url":"{}","sha256":"{}","size_bytes":{}}})",
                server_->url("/orbitnest-0.2.0.dmg"), hasher.finalize_hex(), image.size())));
  server_->on("/orbitnest-0.2.0.dmg", testing::ScriptedResponse::text(image));
  server_->on("/page", testing::ScriptedResponse::text(html("Page", "text")));
  BrowserUiHandle window = open_window_with(server_->url("/page"));
  window->take()->config.update_feed_url = server_->url("/releases/latest.json");

  // While no update is wanted the pill reads as empty, whatever text its label holds.
  auto pill = [&] {
    auto ui = window->take();
    return ui->toolbar->wants_update ? ui->toolbar->update_label->string_value() : std::string();
  };
  auto click_pill = [&] {
    // The button is copied out in a statement of its own, so the window's state is no longer held
    // when the action runs and needs it.
    appkit::Ref<window::ObHoverButton> button = window->take()->toolbar->update_button;
    button->send_action();
  };

  trigger_update_check(false);
  ASSERT_TRUE(testing::run_loop_until([&] { return pill() == "Update v0.2.0"; })) << pill();
  // The same button does both steps: this click starts the download, and the one after the label
  // has changed to "Restart to Update" starts the installer.
  click_pill();
  ASSERT_TRUE(testing::run_loop_until([&] { return pill() == "Restart to Update"; })) << pill();

  testing::TempDir scripts;
  std::optional<updater::StartedInstaller> started;
  // This starter launches the real script but writes it to the temporary folder and keeps the
  // child's id for the checks below. It refers to locals of the test, so it is unset right after
  // the click, which has called it by the time it returns.
  set_installer_starter_for_testing([&](std::string_view dmg, std::string_view target, std::uint32_t pid) {
    auto spawned = updater::spawn_dmg_apply_and_relaunch(dmg, target, pid, scripts.path());
    if (spawned)
      started = *spawned;
    return spawned;
  });
  click_pill();
  set_installer_starter_for_testing(nullptr);
  ASSERT_TRUE(started.has_value());
  // The script waits for this process to end; it is stopped here, before it gets anywhere.
  EXPECT_EQ(::kill(-started->child, SIGKILL), 0);
  int status = 0;
  // Waiting reaps the killed child, so no zombie stays behind in the test process.
  EXPECT_EQ(::waitpid(started->child, &status, 0), started->child);
  EXPECT_TRUE(fs::exists(started->script_path));
  EXPECT_NE(testing::read_file(started->script_path).find("orbitnest-0.2.0.dmg"), std::string::npos);
  EXPECT_TRUE(APP_IS_QUITTING);
}

}  // namespace
}  // namespace orbitnest::mac
