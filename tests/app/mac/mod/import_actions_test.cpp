// Importing another browser's data from the settings window, from the shared profile fixtures:
// bookmarks and history reach every window and their files; a browser whose data the system
// hides asks for the folder, then offers the Full Disk Access settings; re-importing adds nothing.

#include "app/mac/mod/import_actions.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/pasteboard.h"
#include "platform/process/run_process.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/app/window_test.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;

class ImportActions : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    create_browser_window(true, std::nullopt, false);  // private, and the active one
    appkit::NSWorkspace::shared_workspace().clear_records();
  }
  void TearDown() override {
    appkit::NSWorkspace::shared_workspace().clear_records();
    // The other browsers' folders live in the test home.
    fs::remove_all(*user_dirs::home_dir() / "Library");
    WindowTest::TearDown();
  }
  static std::optional<std::string> notice() { return ui_rc()->take()->settings_status; }
  static std::size_t bookmarks_in(WindowId id) { return ui_for_id(id)->take()->bookmarks.entries.size(); }
  static std::size_t history_in(WindowId id) { return ui_for_id(id)->take()->history.entries.size(); }
  static appkit::Ref<appkit::NSButton> tagged(std::int64_t tag) {
    auto sender = appkit::NSButton::create({});
    sender->set_tag(tag);
    return sender;
  }
};

TEST_F(ImportActions, ChromeBookmarksAndHistoryReachEveryWindowOnce) {
  const fs::path chrome = *importer::default_profile_dir(importer::ImportSource::Chrome) / "Default";
  fs::create_directories(chrome);
  fs::copy_file(testing::test_data_path("formats/chrome-json/minimal-Bookmarks.json"), chrome / "Bookmarks");
  const auto made = process::run_process(
      "/usr/bin/sqlite3",
      {(chrome / "History").string(),
       "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT, last_visit_time INTEGER);"
       "INSERT INTO urls VALUES(1,'https://a.example/','A',2),(2,'https://b.example/','B',1);"});
  ASSERT_TRUE(made && made->succeeded());

  // A visit made in the other window after the private one opened: its copy of the history
  // does not have it, and the import must not lose it.
  {
    auto ui = ui_for_id(1)->take();
    ui->history.record_visit("https://visited.example/", "Visited");
    ASSERT_TRUE(ui->history.save());
  }

  import_browser_data_action(nullptr);  // no sender: Chrome
  EXPECT_EQ(notice(), "Imported 3 bookmarks and 2 history items from Chrome");
  EXPECT_EQ(bookmarks_in(1), 3u);
  EXPECT_EQ(bookmarks_in(2), 3u);
  EXPECT_EQ(history_in(1), 3u);
  EXPECT_EQ(persistence::BookmarkStore::load().entries.size(), 3u);
  EXPECT_EQ(persistence::HistoryStore::load().entries.size(), 3u);

  import_browser_data_action(tagged(0).get());
  EXPECT_EQ(notice(), "Imported 0 bookmarks and 0 history items from Chrome");

  // Tags that name no browser do nothing.
  ui_rc()->take()->settings_status.reset();
  import_browser_data_action(tagged(3).get());
  import_browser_data_action(tagged(-1).get());
  EXPECT_EQ(notice(), std::nullopt);
}

TEST_F(ImportActions, HiddenSafariDataAsksForTheFolderThenForFullDiskAccess) {
  // The folder exists but shows none of its files, as the system's privacy protection does.
  const fs::path safari = *importer::default_profile_dir(importer::ImportSource::Safari);
  fs::create_directories(safari);

  // The user picks a folder the browser may read: its bookmarks come in.
  testing::TempDir granted;
  fs::copy_file(testing::test_data_path("formats/safari-plist/Bookmarks.xml.plist"),
                granted.path() / "Bookmarks.plist");
  testing::answer_open_panel(granted.path().string());
  import_browser_data_action(tagged(2).get());
  EXPECT_EQ(script().shown_panels().back()->title, "Grant Access to Safari Data");
  EXPECT_EQ(notice(), "Imported 3 bookmarks and 0 history items from Safari");
  EXPECT_EQ(bookmarks_in(1), 3u);

  // The user declines the folder: the alert offers the system's settings.
  testing::answer_open_panel(std::nullopt);
  testing::answer_alert("Open Full Disk Access");
  import_browser_data_action(tagged(2).get());
  EXPECT_EQ(notice(),
            "Safari import: 0 bookmarks, 0 history (Safari data not accessible (grant Full Disk "
            "Access for orbitnest if needed))");
  EXPECT_EQ(appkit::NSWorkspace::shared_workspace().opened_urls(),
            std::vector<std::string>{std::string(importer::kFullDiskAccessSettingsUrl)});
  EXPECT_EQ(persistence::BookmarkStore::load().entries.size(), 3u) << "nothing was lost";
}

TEST_F(ImportActions, ACustomFolderImportsAsChrome) {
  testing::answer_open_panel(std::nullopt);
  import_custom_folder_action(nullptr);
  EXPECT_EQ(notice(), std::nullopt);

  testing::TempDir profile;
  fs::copy_file(testing::test_data_path("formats/chrome-json/bookmarks_chrome.json"),
                profile.path() / "Bookmarks");
  testing::answer_open_panel(profile.path().string());
  import_custom_folder_action(nullptr);
  EXPECT_EQ(script().shown_panels().back()->title, "Grant Access to Chrome / Chromium Data");
  EXPECT_EQ(notice(), "Imported 27 bookmarks and 0 history items from Chrome");
}

}  // namespace
}  // namespace orbitnest::mac
