// A setting, a visit or a bookmark changed in one window reaches every other window at once,
// and no later save from any window undoes it; the request path never sees new settings without
// the spaces' overrides.

#include "app/mac/mod/window_sync.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/newtab/newtab.h"
#include "core/persistence/store_file.h"
#include "core/state/clock.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;

// Opens windows 1, 2 and 3, the last one private. The ids are written out in the tests, so the
// reset before opening is needed for the numbering to start at 1.
class WindowSync : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    create_browser_window(false, std::nullopt, false);
    create_browser_window(false, std::nullopt, false);
    create_browser_window(true, std::nullopt, false);  // private
  }
  void TearDown() override {
    clean();
    AppKitTest::TearDown();
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    // Files outlive the reset of the statics, so a config or history saved by one test would
    // otherwise be found by the next.
    fs::remove_all(*persistence::data_dir());
  }
  // Runs the callback with the window taken. The callback must not call anything that takes the
  // same window again, which is why the tests sync only after it has returned. The result is
  // returned by value, so it stays usable once the lease is gone.
  template <typename F>
  static auto in_window(WindowId id, F&& read) {
    auto ui = ui_for_id(id)->take();
    return read(*ui);
  }
};

TEST_F(WindowSync, ASettingReachesEveryWindowAndTheRequestPath) {
  // Window 2's space forces the shield off for its tab.
  const std::uint64_t tab = in_window(2, [](BrowserUi& ui) {
    ui.store.spaces[0].shield_enabled = false;
    ui.store.agent_drawer_open = true;
    return ui.store.create_tab(ui.store.spaces[0].id, "https://a.example/", true);
  });
  // A copy of window 1's settings is changed, not the window itself. The sync below therefore has
  // to bring the new values to window 1 as well.
  config::AppConfig changed = in_window(1, [](BrowserUi& ui) { return ui.config; });
  changed.theme_mode = config::ThemeMode::Light;
  changed.send_dnt = true;
  changed.ai_enabled = false;

  sync_config_across_windows(changed, false);

  for (WindowId id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    in_window(id, [&](BrowserUi& ui) {
      EXPECT_EQ(ui.config.theme_mode, config::ThemeMode::Light);
      EXPECT_TRUE(ui.config.send_dnt);
      EXPECT_FALSE(ui.store.ai_enabled);
      EXPECT_FALSE(ui.store.agent_drawer_open) << "AI off closes every drawer";
    });
  }
  shared_privacy_cfg()->with_read([&](const privacy::RuntimePrivacyConfig& privacy) {
    EXPECT_TRUE(privacy.send_dnt);
    EXPECT_EQ(privacy.shield_override_for_tab(tab), false)
        << "a space's forced shield survives any settings change";
  });

  // The acting window saved the change; a later save from any other window writes it back
  // unchanged.
  ASSERT_TRUE(changed.save());
  // Window 3 writes out the settings it holds in memory. Had the sync missed it, this save would
  // put the old theme back on disk and the load below would show it.
  in_window(3, [](BrowserUi& ui) { (void)ui.config.save(); });
  EXPECT_EQ(config::AppConfig::load().theme_mode, config::ThemeMode::Light);

  // The effect on the drawer goes one way: AI off closed it, and AI on leaves it closed even in
  // window 2, where it was open at the start.
  changed.ai_enabled = true;
  sync_config_across_windows(changed, false);
  EXPECT_FALSE(in_window(2, [](BrowserUi& ui) { return ui.store.agent_drawer_open; }))
      << "turning AI on does not open the drawer";
}

// New settings and the spaces' overrides must become visible together. If the settings were
// replaced first and the overrides added in a second write, a request read in between would go out
// without the space's shield and user agent.
TEST_F(WindowSync, RequestsNeverSeeNewSettingsWithoutTheSpacesOverrides) {
  const std::uint64_t tab = in_window(1, [](BrowserUi& ui) {
    ui.store.spaces[0].shield_enabled = true;
    ui.store.spaces[0].user_agent_override = "Space/1";
    // A large space makes the window between two separate writes wide enough to be seen.
    for (std::uint64_t id = 1'000'000; id < 1'020'000; ++id)
      ui.store.spaces[0].tab_ids.push_back(id);
    return ui.store.create_tab(ui.store.spaces[0].id, "https://a.example/", true);
  });
  config::AppConfig config = in_window(1, [](BrowserUi& ui) { return ui.config; });
  // Puts the overrides in place before the reader starts; otherwise its first reads would be
  // counted as misses.
  sync_config_across_windows(config, false);

  // The request path reads on its own thread while the settings change again and again.
  std::atomic<bool> done{false};
  std::atomic<int> reads_without_overrides{0};
  // The thread holds its own shared pointer to the settings, but refers to the flag, the counter
  // and the tab id by reference, so it has to be joined before they go out of scope.
  std::thread requests([&, shared = shared_privacy_cfg()] {
    while (!done) {
      shared->with_read([&](const privacy::RuntimePrivacyConfig& privacy) {
        if (!privacy.shield_override_for_tab(tab) || privacy.effective_ua_for_tab(tab) != "Space/1")
          ++reads_without_overrides;
      });
    }
  });
  for (int i = 0; i < 20; ++i) {
    // Switches between true and false on each of the 20 rounds, so every sync carries a real
    // change.
    config.send_gpc = i % 2 == 0;
    sync_config_across_windows(config, false);
  }
  // The reader loops until this is set, so it has to come before the join. The counter is checked
  // only after the join, when it can no longer change.
  done = true;
  requests.join();
  EXPECT_EQ(reads_without_overrides, 0);
}

TEST_F(WindowSync, AVisitReachesEveryNormalWindowAndSurvivesTheirSaves) {
  // Returns a copy of the window's history, so the sync runs with no window taken.
  persistence::HistoryStore history = in_window(1, [](BrowserUi& ui) {
    ui.history.record_visit("https://visited.example/", "Visited");
    (void)ui.history.save();
    return ui.history;
  });
  sync_history_across_windows(history.entries);

  EXPECT_EQ(in_window(2, [](BrowserUi& ui) { return ui.history.entries; }), history.entries);
  EXPECT_TRUE(in_window(3, [](BrowserUi& ui) { return ui.history.entries.empty(); }))
      << "a private window keeps its own history";

  // Window 2 records a visit of its own and saves; closing both windows saves again.
  persistence::HistoryStore later = in_window(2, [](BrowserUi& ui) {
    ui.history.record_visit("https://later.example/", "Later");
    (void)ui.history.save();
    return ui.history;
  });
  sync_history_across_windows(later.entries);
  // Each close saves the history that window holds. Window 1 knew only the first visit until the
  // sync above; if it still did, its save could drop the second, and fewer than the two entries
  // expected below would be on disk.
  close_window_by_id(1);
  close_window_by_id(2);
  const auto on_disk = persistence::HistoryStore::load();
  ASSERT_EQ(on_disk.entries.size(), 2u);
  EXPECT_EQ(on_disk.entries, later.entries);
}

TEST_F(WindowSync, ABookmarkReachesEveryWindowPrivateOnesToo) {
  persistence::BookmarkStore bookmarks = in_window(2, [](BrowserUi& ui) {
    // The bookmark is not there yet, so toggling adds it. A second toggle of the same address
    // would take it away again.
    ui.bookmarks.toggle("https://saved.example/", "Saved");
    (void)ui.bookmarks.save();
    return ui.bookmarks;
  });
  sync_bookmarks_across_windows(bookmarks.entries);
  for (WindowId id : {1, 2, 3})
    EXPECT_EQ(in_window(id, [](BrowserUi& ui) { return ui.bookmarks.entries; }), bookmarks.entries);

  close_window_by_id(1);
  EXPECT_EQ(persistence::BookmarkStore::load().entries, bookmarks.entries)
      << "window 1's save on close writes the same bookmarks back";
}

TEST_F(WindowSync, AutomaticSyncCopiesTheProfileFilesInTheBackground) {
  testing::TempDir folder;
  config::AppConfig config = in_window(1, [](BrowserUi& ui) { return ui.config; });
  // Puts a profile file on disk, so there is something a sync could copy. Without it the empty
  // folder below would prove nothing.
  ASSERT_TRUE(config.save());
  config.auto_sync_enabled = true;
  config.sync_folder_path = "   ";
  maybe_auto_sync_to_folder(config);
  // The copy runs in the background, so the folder may only be looked at after this wait, also
  // when nothing is expected in it.
  wait_for_folder_sync();
  EXPECT_TRUE(fs::is_empty(folder.path())) << "a blank folder means no sync";

  // The blanks around the path are trimmed, and the folder named does not exist yet: the sync
  // makes it. This time the copy is set off by the settings sync itself instead of by a direct
  // call.
  config.sync_folder_path = "  " + (folder / "sync").string() + " ";
  sync_config_across_windows(config, false);
  wait_for_folder_sync();
  EXPECT_TRUE(fs::exists(folder / "sync" / "config.json"));
}

TEST_F(WindowSync, PushingWithoutAFolderAsksForOne) {
  in_window(2, [](BrowserUi& ui) { ui.config.sync_folder_path = "   "; });
  // The push acts on the active window: both the folder it reads and the status line it writes are
  // window 2's.
  ACTIVE_WINDOW_ID = 2;
  sync_folder_push_now();
  EXPECT_EQ(in_window(2, [](BrowserUi& ui) { return ui.settings_status; }),
            "Choose a Sync Folder or iCloud Drive first.");
}

// Adds an engine to the same three windows. As a member it is built before SetUp runs, so the
// windows are opened with the engine already there and get real tab browsers.
class WindowSyncOnTheTestEngine : public WindowSync {
 protected:
  testing::TestEngineScope engine;
};

TEST_F(WindowSyncOnTheTestEngine, ANewThemeReloadsOpenNewTabPagesOnlyWhenAsked) {
  testing::run_until_idle();
  // Every window opened with a new-tab page.
  std::vector<std::shared_ptr<cef::Browser>> newtab_pages;
  for (WindowId id : {1, 2, 3}) {
    in_window(id, [&](BrowserUi& ui) {
      for (const auto& [tab, browser] : ui.tab_browsers)
        newtab_pages.push_back(browser);
    });
  }
  ASSERT_EQ(newtab_pages.size(), 3u);
  for (const auto& page : newtab_pages)
    engine.engine().clear_calls(page);

  config::AppConfig config = in_window(1, [](BrowserUi& ui) { return ui.config; });
  config.theme_mode = config::ThemeMode::Light;
  // The new theme is applied with false, so the windows take it while the open pages stay as they
  // are. The second sync passes the same settings and differs only in the flag, which shows that
  // the flag causes the reload.
  sync_config_across_windows(config, false);
  testing::run_until_idle();
  for (const auto& page : newtab_pages)
    EXPECT_TRUE(engine.engine().calls_named(page, "load_url").empty());

  sync_config_across_windows(config, true);
  testing::run_until_idle();
  const std::string light_page = newtab::newtab_data_uri_with_engine(1, config.search_engine);
  // Comparing with a list of one entry checks the address and also that each page was loaded
  // exactly once.
  for (const auto& page : newtab_pages)
    EXPECT_EQ(engine.engine().calls_named(page, "load_url"), std::vector<std::string>{light_page});
}

TEST_F(WindowSyncOnTheTestEngine, PushingReportsWhatWasCopiedInTheSettingsLine) {
  testing::TempDir folder;
  ASSERT_TRUE(config::AppConfig{}.save());
  const std::string target = (folder / "sync").string();
  // Blanks are put around the path on purpose: the status line below must name the trimmed folder.
  in_window(2, [&](BrowserUi& ui) { ui.config.sync_folder_path = "  " + target + "  "; });
  ACTIVE_WINDOW_ID = 2;
  sync_folder_push_now();
  // First the copying has to end, then the engine runs the task that brings the result to the
  // window. Reading the status line earlier could miss the report.
  wait_for_folder_sync();
  testing::run_until_idle();
  const auto status = in_window(2, [](BrowserUi& ui) { return ui.settings_status; });
  // Stops the test if no status was set, since the lines below dereference it.
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Pushed ")) << *status;
  EXPECT_TRUE(status->ends_with(" profile files to " + target + ".")) << *status;
  EXPECT_TRUE(fs::exists(folder / "sync" / "config.json"));

  // A folder that cannot be made: the error, in the same line.
  testing::write_file(folder / "blocker", "a file, not a folder");
  in_window(
      2, [&](BrowserUi& ui) { ui.config.sync_folder_path = (folder / "blocker" / "x").string(); });
  sync_folder_push_now();
  wait_for_folder_sync();
  testing::run_until_idle();
  const auto failed = in_window(2, [](BrowserUi& ui) { return ui.settings_status; });
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->starts_with("Sync push failed: ")) << *failed;
}

TEST_F(WindowSyncOnTheTestEngine, ARestoreReadsEveryFileIntoEveryWindow) {
  testing::run_until_idle();
  config::AppConfig restored;
  restored.theme_mode = config::ThemeMode::Light;
  // The three stores are written straight to disk, as a restore would leave them. The open windows
  // still hold their old values until the reload reads the files.
  ASSERT_TRUE(restored.save());
  persistence::BookmarkStore bookmarks;
  bookmarks.toggle("https://restored.example/", "Restored");
  ASSERT_TRUE(bookmarks.save());
  persistence::HistoryStore history;
  history.record_visit("https://visited.example/", "Visited");
  ASSERT_TRUE(history.save());

  reload_all_stores_from_disk_after_restore();
  for (WindowId id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    in_window(id, [&](BrowserUi& ui) {
      EXPECT_EQ(ui.config.theme_mode, config::ThemeMode::Light);
      EXPECT_EQ(ui.bookmarks.entries, bookmarks.entries);
      // One comparison covers both kinds of window: in 1 and 2 the history is filled and
      // is_private is false, in 3 the history is empty and is_private is true.
      EXPECT_EQ(ui.history.entries.empty(), ui.is_private);
    });
  }
  // The stores shared by all windows must be loaded too, although this test wrote no file for
  // them.
  EXPECT_TRUE(BOOSTS && VAULT && READING_LIST && PAGE_MONITORS);
}

}  // namespace
}  // namespace orbitnest::mac
