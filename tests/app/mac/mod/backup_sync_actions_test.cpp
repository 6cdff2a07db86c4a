// The backup and sync rows of the settings window: an encrypted backup written and restored
// into every open window, refused for a wrong passphrase or a file that is not a backup without
// touching anything; the sync folder chosen, pushed to and pulled from.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "core/config/app_config.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/store_file.h"
#include "core/sync/profile_files.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BackupAndSync : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    create_browser_window(false, std::nullopt, false);
    ASSERT_TRUE(window()->config.save());
    bookmark("https://kept.example/");
  }
  void TearDown() override {
    wait_for_folder_sync();
    WindowTest::TearDown();
  }
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  static std::optional<std::string> notice() { return ui_rc()->take()->settings_status; }
  // Bookmarks the address in window 1 and saves the bookmarks, as the bookmark command does.
  static void bookmark(const std::string& url) {
    auto ui = window();
    ui->bookmarks.add_with_folder(url, "t", "");
    ASSERT_TRUE(ui->bookmarks.save());
  }
  static std::vector<std::string> bookmarked(WindowId id) {
    std::vector<std::string> urls;
    for (const auto& entry : window(id)->bookmarks.entries)
      urls.push_back(entry.url);
    return urls;
  }
  fs::path export_backup(const std::string& passphrase) {
    const fs::path path = folder.path() / "profile.obbackup";
    testing::answer_alert("Continue", {passphrase, passphrase});
    testing::answer_save_panel(path.string());
    export_backup_action(nullptr);
    return path;
  }
  void import_backup(const fs::path& path, const std::string& passphrase) {
    testing::answer_open_panel(path.string());
    testing::answer_alert("Continue", {passphrase});
    import_backup_action(nullptr);
  }

  cef::testing::TestEngine engine;
  testing::TempDir folder;
};

TEST_F(BackupAndSync, ABackupRestoresIntoEveryWindowOnlyWithItsPassphrase) {
  const fs::path backup = export_backup("correct horse");
  EXPECT_EQ(notice(), "Exported 3 encrypted profile files to " + backup.string() + ".")
      << "the settings, the bookmarks and the session";
  // The prompt promises what the backup holds: no browsing history.
  const auto& prompt = *script().shown_alerts().front();
  EXPECT_EQ(prompt.message_text, "Export Encrypted Backup");
  EXPECT_NE(prompt.informative_text.find("history is not included"), std::string::npos);
  EXPECT_EQ(std::find(sync::kBackupFiles.begin(), sync::kBackupFiles.end(), "history.json"),
            sync::kBackupFiles.end());

  bookmark("https://later.example/");
  const std::string bookmarks_now = read_file(*persistence::data_file_path("bookmarks.json"));

  // Refused without a change: a wrong passphrase, a file that is not a backup.
  import_backup(backup, "wrong horse");
  EXPECT_EQ(notice(), "Backup import failed: incorrect passphrase or tampered backup file");
  const fs::path not_a_backup = folder.path() / "notes.obbackup";
  std::ofstream(not_a_backup) << "just some notes";
  import_backup(not_a_backup, "correct horse");
  EXPECT_EQ(notice(), "Backup import failed: invalid .obbackup envelope");
  EXPECT_EQ(read_file(*persistence::data_file_path("bookmarks.json")), bookmarks_now);
  EXPECT_EQ(bookmarked(2).size(), 0u) << "nothing was reloaded";

  // Cancelled at the file panel or at the passphrase: nothing happens.
  ui_rc()->take()->settings_status.reset();
  testing::answer_open_panel(std::nullopt);
  import_backup_action(nullptr);
  testing::answer_open_panel(backup.string());
  testing::answer_alert("Cancel", {});
  import_backup_action(nullptr);
  EXPECT_EQ(notice(), std::nullopt);

  import_backup(backup, "correct horse");
  EXPECT_EQ(notice(), "Restored 3 profile files from " + backup.string() + ".");
  for (WindowId id : {1, 2})
    EXPECT_EQ(bookmarked(id), std::vector<std::string>{"https://kept.example/"}) << id;
}

TEST_F(BackupAndSync, TheSyncFolderIsChosenPushedToAndPulledFrom) {
  sync_pull_now_action(nullptr);
  EXPECT_EQ(notice(), "Choose a Sync Folder or iCloud Drive first.");

  use_icloud_sync_action(nullptr);
  const fs::path cloud = *config::default_icloud_sync_dir();
  EXPECT_EQ(notice(), "Sync folder set to iCloud: " + cloud.string());
  EXPECT_EQ(config::AppConfig::load().sync_folder_path, cloud.string());

  const fs::path shared = folder.path() / "shared";
  fs::create_directories(shared);
  testing::answer_open_panel(shared.string());
  pick_sync_folder_action(nullptr);
  EXPECT_EQ(notice(), "Sync folder set to " + shared.string() + ".");
  EXPECT_EQ(window(2)->config.sync_folder_path, shared.string()) << "every window has it";

  sync_push_now_action(nullptr);
  wait_for_folder_sync();
  engine.run_until_idle();
  EXPECT_EQ(notice(), "Pushed 2 profile files to " + shared.string() + ".");
  EXPECT_TRUE(fs::exists(shared / "bookmarks.json"));

  // Another machine changed the shared bookmarks; a pull brings them into every window.
  {
    persistence::BookmarkStore replaced;
    replaced.add_with_folder("https://theirs.example/", "t", "");
    ASSERT_TRUE(replaced.save());
    fs::copy_file(*persistence::data_file_path("bookmarks.json"), shared / "bookmarks.json",
                  fs::copy_options::overwrite_existing);
    bookmark("https://local-only.example/");
  }
  sync_pull_now_action(nullptr);
  EXPECT_EQ(notice(), "Pulled 2 profile files from " + shared.string() + ".");
  for (WindowId id : {1, 2})
    EXPECT_EQ(bookmarked(id), std::vector<std::string>{"https://theirs.example/"}) << id;

  // Automatic sync pushes at once when it is turned on.
  fs::remove(shared / "bookmarks.json");
  toggle_auto_sync_action(nullptr);
  EXPECT_EQ(notice(), "Auto-sync to folder enabled.");
  wait_for_folder_sync();
  EXPECT_TRUE(fs::exists(shared / "bookmarks.json"));
  toggle_auto_sync_action(nullptr);
  EXPECT_EQ(notice(), "Auto-sync to folder disabled.");
}

TEST_F(BackupAndSync, AFolderThatCannotBeWrittenIsReported) {
  const fs::path blocked = folder.path() / "a-file";
  std::ofstream(blocked) << "x";
  ui_rc()->take()->config.sync_folder_path = blocked.string();
  sync_pull_now_action(nullptr);
  EXPECT_TRUE(notice()->starts_with("Sync pull failed: ")) << *notice();
  EXPECT_EQ(bookmarked(1), std::vector<std::string>{"https://kept.example/"});
}

}  // namespace
}  // namespace orbitnest::mac
