// The library rows' actions and the bookmark editor through the window's action table on the
// test engine: what each does to the stores, the files and every open window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/mac/mod/action_table.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/history_recording.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/bookmarks_bar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/client.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;
using namespace appkit;

// Runs library and bookmark actions by selector name and checks their effect in the window's own
// state, in the other windows and in the stores loaded again from disk. The fixture's act() looks
// the selector up, builds a sender carrying the tag and runs the entry for a chosen window. Tags
// mean different things to different actions: a list index for history, reading list and
// bookmarks, an id for downloads and archived tabs. Window state is read through leases kept in
// short blocks, which end before the next action needs the state.
std::vector<std::string> urls_of(const auto& entries) {
  std::vector<std::string> urls;
  for (const auto& entry : entries)
    urls.push_back(entry.url);
  return urls;
}
// Visits in one millisecond keep no order.
std::vector<std::string> sorted_urls(const auto& entries) {
  std::vector<std::string> urls = urls_of(entries);
  std::ranges::sort(urls);
  return urls;
}

class LibraryActions : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    // Without a launcher, opening a file or folder starts no program, while the requests are still
    // recorded for the download test to read. TearDown puts the real launcher back.
    NSWorkspace::shared_workspace().set_launcher(nullptr);
    create_browser_window(false, std::nullopt, false);
    testing::run_until_idle();
  }
  void TearDown() override {
    clean();
    NSWorkspace::shared_workspace().clear_records();
    NSWorkspace::shared_workspace().set_launcher(NSWorkspace::launch_detached);
    AppKitTest::TearDown();
  }
  // Runs before and after each test, because windows, stores and files would otherwise carry over.
  // It also lets the tests count on window ids starting at 1.
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    fs::remove_all(*persistence::data_dir());
  }
  // The lease lasts as long as the returned object: a temporary frees the state at the end of the
  // statement, a named one at the end of its block.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  // Sends the action as a row of window `id` would, with the tag (none: a nil sender).
  static void act(std::string_view selector, std::optional<std::int64_t> tag, WindowId id = 1,
                  Ref<NSMenuItem> sender = nullptr) {
    // A sender passed in is used as it is and its own tag counts. One is built only when there is
    // a tag to carry, and with neither the action gets a null sender.
    if (!sender && tag) {
      sender = NSMenuItem::create("", std::nullopt, "");
      sender->set_tag(*tag);
    }
    const ActionEntry* entry = find_action(selector);
    // A fatal assertion in a helper returns from the helper only, so after an unknown selector the
    // test itself carries on.
    ASSERT_NE(entry, nullptr) << selector;
    // Set before the run, so that an entry marked this way finds its own window active. Other
    // entries leave the active window as it was.
    if (entry->activation == Activation::yes)
      ACTIVE_WINDOW_ID = id;
    entry->run({id, sender.get()});
  }
  // Only fills in the fields; nothing is stored until a commit action runs.
  static void edit_bookmark(std::string_view title, std::string_view url, std::string_view folder) {
    auto ui = window();
    ui->sidebar->bookmark_title_field->set_string_value(title);
    ui->sidebar->bookmark_url_field->set_string_value(url);
    ui->sidebar->bookmark_folder_field->set_string_value(folder);
  }
  static std::vector<std::string> bar_titles(WindowId id) {
    std::vector<std::string> titles;
    auto ui = window(id);
    for (const auto& view : ui->bookmarks_bar->strip->subviews()) {
      // The strip may hold views that are not buttons, and the cast skips those.
      if (auto* button = dynamic_cast<NSButton*>(view.get()))
        titles.push_back(button->title);
    }
    return titles;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the test engine outlives
  // every window the test opens.
  testing::TestEngineScope engine;
};

TEST_F(LibraryActions, DeletingHistoryInAPrivateWindowKeepsLaterVisitsAndWritesNoStaleCopy) {
  {
    auto ui = window();
    change_history(*ui, [](persistence::HistoryStore& history) {
      history.record_visit("https://old.test/", "Old");
      history.record_visit("https://kept.test/", "Kept");
    });
  }
  create_browser_window(true, std::nullopt, false);  // window 2 copies the history as it is now
  testing::run_until_idle();
  // A visit in the ordinary window after the private one opened.
  std::vector<persistence::HistoryEntry> now;
  {
    auto ui = window(1);
    change_history(*ui, [](persistence::HistoryStore& h) { h.record_visit("https://later.test/", "Later"); });
    // Copied while the lease is held, then handed to the sync after the block has ended, so the
    // sync can take each window's state.
    now = ui->history.entries;
  }
  sync_history_across_windows(now);

  // Looked up below instead of fixed, because two visits recorded in the same millisecond may come
  // in either order.
  std::size_t old_index = 0;
  const auto private_list = [] {
    auto ui = window(2);
    return testing::dump_view_tree(*ui->sidebar->list_view);
  };
  {
    auto ui = window(2);
    ui->sidebar_section = 2;  // History
    ui->refresh_all();
    const auto urls = urls_of(ui->history.entries);
    old_index = std::ranges::find(urls, "https://old.test/") - urls.begin();
    // A missing address gives the end of the list, an index equal to its size, and would otherwise
    // be sent on as a tag.
    ASSERT_LT(old_index, urls.size());
  }
  ASSERT_NE(private_list().find("old.test"), std::string::npos) << private_list();
  // The tag counts in window 2's list of two entries, while the file and window 1 hold three. The
  // same position there may be another visit, so the deletion has to find the entry itself and not
  // reuse the index.
  act("deleteHistoryByIndexAction:", old_index, 2);
  EXPECT_EQ(private_list().find("old.test"), std::string::npos)
      << "the private window's own list drops the row at once";
  EXPECT_NE(private_list().find("kept.test"), std::string::npos);

  const std::vector<std::string> expected{"https://kept.test/", "https://later.test/"};
  // The later visit is still in the file, so the private window's shorter copy was not written
  // over it.
  EXPECT_EQ(sorted_urls(persistence::HistoryStore::load().entries), expected) << "the file";
  EXPECT_EQ(sorted_urls(window(1)->history.entries), expected);
  EXPECT_EQ(urls_of(window(2)->history.entries), std::vector<std::string>{"https://kept.test/"})
      << "the private window's own copy loses the entry and gains nothing";

  // An index past the end changes nothing; "Clear" empties everything and the filter, unasked.
  act("deleteHistoryByIndexAction:", 9, 1);
  EXPECT_EQ(sorted_urls(window(1)->history.entries), expected);
  {
    auto ui = window(1);
    // The filter lives both in the window's state and in the text field. Both are set here because
    // clearing has to reset both.
    ui->library_filter = "later";
    ui->sidebar->filter_field->set_string_value("later");
  }
  act("clearHistoryAction:", std::nullopt, 1);
  EXPECT_TRUE(persistence::HistoryStore::load().entries.empty());
  EXPECT_TRUE(window(1)->history.entries.empty());
  EXPECT_EQ(window(1)->library_filter, "");
  EXPECT_EQ(window(1)->sidebar->filter_field->string_value(), "");
}

TEST_F(LibraryActions, ReadingListOpensAndDeletesOnlyFilesTheStoreNamed) {
  // Files beside the archive folder that a replaced list file names.
  const fs::path data = *persistence::data_dir();
  fs::create_directories(data / "reading_list_archive");
  for (const char* name : {"victim.html", "victim.md"})
    std::ofstream(data / name) << "keep me";
  // The lambda runs at once and returns the store together with the result of the save, whose
  // html_file is needed further down to find the archived copy.
  auto own = [] {
    reading_list::ReadingListStore store;
    auto saved = store.save_article("https://own.test/a", "Own", "", "# Own", true);
    return std::pair{store, saved};
  }();
  ASSERT_TRUE(own.second) << own.second.error().message();
  reading_list::ReadingListEntry forged;
  forged.id = "rl_1_1";
  forged.url = "https://forged.test/";
  forged.title = "Forged";
  // Joined to the archive folder, "../victim.html" leads out of it to victim.html in the data
  // directory, a file the store never wrote.
  forged.html_file = "../victim.html";
  forged.markdown_file = "../victim.md";
  READING_LIST = own.first;
  // Inserting at the front makes the forged entry index 0 and moves the real article to index 1.
  READING_LIST->entries.insert(READING_LIST->entries.begin(), forged);

  act("openReadingListEntryAction:", 0);
  {
    auto ui = window();
    const auto* tab = ui->store.tab(*ui->store.active_tab_id());
    EXPECT_EQ(tab->url, "https://forged.test/") << "the web address, not a named file";
  }
  EXPECT_TRUE(READING_LIST->entries[0].read);

  act("openReadingListEntryAction:", 1);
  {
    auto ui = window();
    const auto* tab = ui->store.tab(*ui->store.active_tab_id());
    EXPECT_EQ(tab->url.rfind("file://", 0), 0u) << tab->url;
    EXPECT_NE(tab->url.find(own.second->html_file), std::string::npos);
  }

  act("toggleReadingListReadAction:", 1);
  EXPECT_FALSE(READING_LIST->entries[1].read);
  act("deleteReadingListEntryAction:", 0);
  // The same index again on purpose: once the forged entry is gone, the real article has moved
  // from 1 to 0.
  act("deleteReadingListEntryAction:", 0);
  EXPECT_TRUE(READING_LIST->entries.empty());
  // Deleting the forged entry drops it from the list but must not follow its file names out of the
  // archive folder.
  EXPECT_TRUE(fs::exists(data / "victim.html"));
  EXPECT_TRUE(fs::exists(data / "victim.md"));
  EXPECT_FALSE(fs::exists(data / "reading_list_archive" / own.second->html_file))
      << "its own copies go with it";
  EXPECT_TRUE(reading_list::ReadingListStore::load().entries.empty()) << "saved";
}

// Stands in for the engine's download control and keeps the calls in order, so a test can tell
// pause from resume.
class FakeDownload : public cef::DownloadItemCallback {
 public:
  void cancel() override { calls.push_back("cancel"); }
  void pause() override { calls.push_back("pause"); }
  void resume() override { calls.push_back("resume"); }
  std::vector<std::string> calls;
};

TEST_F(LibraryActions, DownloadsPauseResumeCancelAndReveal) {
  const fs::path file = *persistence::data_dir() / "done.zip";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "zip";
  auto running = std::make_shared<FakeDownload>();
  {
    auto ui = window();
    // Three cases: id 1 is finished with its file on disk, id 2 is running and has a callback, id
    // 3 is running with neither callback nor path. Actions take the id while the checks use the
    // index, so id 2 is downloads[1].
    ui->downloads = {{"done.zip", file.string(), 1, 100, true, false, false, false},
                     {"big.iso", "/nowhere/big.iso", 2, 40, false, false, true, false},
                     {"gone.bin", "", 3, 10, false, false, true, false}};
    ui->download_callbacks[2] = running;
  }
  act("togglePauseDownloadAction:", 2);
  act("togglePauseDownloadAction:", 2);
  act("togglePauseDownloadAction:", 2);
  // Each press flips the state, so three presses end on a pause and the row stays marked as
  // paused.
  EXPECT_EQ(running->calls, (std::vector<std::string>{"pause", "resume", "pause"}));
  EXPECT_TRUE(window()->downloads[1].paused);
  act("togglePauseDownloadAction:", 3);  // no callback: nothing
  // With nothing to pause the transfer, the row must not claim to be paused.
  EXPECT_FALSE(window()->downloads[2].paused);

  // The download is still paused at this point, so cancelling has to clear the paused mark along
  // with the callback.
  act("cancelDownloadAction:", 2);
  act("cancelDownloadAction:", 3);  // its callback is gone: the row is still marked
  {
    auto ui = window();
    EXPECT_EQ(running->calls.back(), "cancel");
    EXPECT_TRUE(ui->download_callbacks.empty());
    EXPECT_TRUE(ui->paused_downloads.empty());
    for (std::size_t i : {1, 2}) {
      EXPECT_TRUE(ui->downloads[i].canceled);
      EXPECT_FALSE(ui->downloads[i].in_progress || ui->downloads[i].paused);
    }
  }

  auto& workspace = NSWorkspace::shared_workspace();
  act("openDownloadByIdAction:", 1);
  // A finished file is revealed in its folder, not opened.
  EXPECT_EQ(workspace.revealed_paths(), std::vector<std::string>{file.string()});
  act("openDownloadByIdAction:", 3);  // no file: the download folder, made when missing
  // Having exactly one entry also shows that revealing the first file was not recorded as an
  // opened address, and it guards the [0] below.
  ASSERT_EQ(workspace.opened_urls().size(), 1u);
  const fs::path folder = window()->config.effective_download_dir();
  EXPECT_NE(workspace.opened_urls()[0].find(folder.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(LibraryActions, ArchivedTabsRestoreIntoTheirSpaceOrTheActiveOneAndClearOnlyWhenAsked) {
  const std::uint64_t active_space = window()->store.active_space_id;
  // One tab comes from a space id that the window does not have, the other from space 1.
  with_archived_tabs([](persistence::ArchivedTabsStore& store) {
    store.archive(987654, "Gone", "https://gone-space.test/", "Gone");
    store.archive(1, "Personal", "https://home.test/", "Home");
  });
  // New entries go to the front, so back() is the one archived first, the tab of the missing
  // space.
  const std::uint64_t gone_id =
      with_archived_tabs([](auto& store) { return store.entries.back().id; });
  act("restoreArchivedTabAction:", static_cast<std::int64_t>(gone_id));
  {
    auto ui = window();
    const auto* tab = ui->store.tab(*ui->store.active_tab_id());
    EXPECT_EQ(tab->url, "https://gone-space.test/");
    // With its own space gone, the tab falls back to the space that is active now.
    EXPECT_EQ(tab->space_id, active_space);
    EXPECT_EQ(ui->status_toast, "Restored archived tab");
  }
  EXPECT_EQ(persistence::ArchivedTabsStore::load().entries.size(), 1u);
  // The id is stale by now, and the count of 1 checked after the cancelled dialog shows that the
  // other entry was left alone.
  act("restoreArchivedTabAction:", static_cast<std::int64_t>(gone_id));  // not there any more

  // From here on a dialog without a prepared answer fails the test, so each expected alert is
  // answered just before its action.
  script().strict = true;
  testing::answer_alert("Cancel");
  act("clearArchivedTabsAction:", std::nullopt);
  EXPECT_EQ(with_archived_tabs([](auto& store) { return store.entries.size(); }), 1u);
  testing::answer_alert("Clear All");
  act("clearArchivedTabsAction:", std::nullopt);
  EXPECT_TRUE(persistence::ArchivedTabsStore::load().entries.empty());
  EXPECT_EQ(window()->status_toast, "Cleared archived tabs");
  EXPECT_EQ(script().shown_alerts().back()->message_text, "Clear Archived Tabs?");
  act("clearArchivedTabsAction:", std::nullopt);  // empty: no dialog (strict would throw)
}

TEST_F(LibraryActions, BookmarkEditorAddsEditsMovesAndDeletesWithTheBarFollowingEveryWindow) {
  create_browser_window(true, std::nullopt, false);  // private windows share bookmarks
  testing::run_until_idle();
  window(2)->store.bookmarks_bar_open = true;

  // Every commit, whether the address is accepted or refused, must hide the editor and forget
  // which bookmark was being edited.
  auto commit = [&](std::string_view title, std::string_view url, std::string_view folder) {
    edit_bookmark(title, url, folder);
    act("commitBookmarkEditorAction:", std::nullopt);
    EXPECT_TRUE(window()->sidebar->bookmark_editor->is_hidden());
    EXPECT_EQ(window()->bookmark_editor_url, std::nullopt);
  };
  act("startAddBookmarkAction:", std::nullopt);
  EXPECT_FALSE(window()->sidebar->bookmark_editor->is_hidden());
  commit("Docs", "  docs.test/guide  ", "Work");
  // Refused addresses close the editor without a message here; the count of two checked below
  // shows that none was stored.
  for (const char* refused : {"ob://newtab", "about:blank", "   "}) {
    act("startAddBookmarkAction:", std::nullopt);
    commit("No", refused, "");
  }
  act("startAddBookmarkAction:", std::nullopt);
  // An empty title falls back to the address. When adding, an empty folder leaves the existing
  // "Work" in place, whereas the edit further down takes it as a move to the root.
  commit("", "docs.test/guide", "");  // the same address: new title, folder kept
  act("startAddBookmarkAction:", std::nullopt);
  commit("News", "https://news.test/", "");
  {
    auto ui = window();
    // New bookmarks go to the front: News is index 0 and the docs page index 1.
    ASSERT_EQ(ui->bookmarks.entries.size(), 2u);
    EXPECT_EQ(ui->bookmarks.entries[1].url, "docs.test/guide") << "trimmed, no scheme added";
    EXPECT_EQ(ui->bookmarks.entries[1].title, "docs.test/guide");
    EXPECT_EQ(ui->bookmarks.entries[1].folder, "Work");
  }
  EXPECT_EQ(urls_of(window(2)->bookmarks.entries), urls_of(window(1)->bookmarks.entries));
  EXPECT_EQ(persistence::BookmarkStore::load().entries.size(), 2u);

  // Editing: emptying the folder moves it to the root; another's address makes a second copy.
  act("editBookmarkByIndexAction:", 1);
  // The editor remembers the address it was opened for, which is how a commit tells an edit from
  // an addition.
  EXPECT_EQ(window()->bookmark_editor_url, "docs.test/guide");
  commit("Docs", "docs.test/guide", "");
  EXPECT_EQ(window()->bookmarks.entries[1].folder, "");
  act("editBookmarkByIndexAction:", 1);
  // Changes the docs entry to the address News already has. The two are not merged, and the
  // deletion at the end relies on that pair.
  commit("Copy", "https://news.test/", "Dev");
  EXPECT_EQ(urls_of(window()->bookmarks.entries),
            (std::vector<std::string>{"https://news.test/", "https://news.test/"}));

  // The Folders submenu: "Root" clears the folder, a name sets it.
  auto item = NSMenuItem::create("Reading", Selector("moveBookmarkToFolderAction:"), "");
  // The tag picks the bookmark by index, while the target folder is read from the item's title.
  item->set_tag(0);
  act("moveBookmarkToFolderAction:", std::nullopt, 1, item);
  EXPECT_EQ(window()->bookmarks.entries[0].folder, "Reading");
  EXPECT_EQ(window(2)->bookmarks.entries[0].folder, "Reading");
  item->title = "Root";
  act("moveBookmarkToFolderAction:", std::nullopt, 1, item);
  EXPECT_EQ(window()->bookmarks.entries[0].folder, "");
  act("moveBookmarkToFolderAction:", 0);  // not a menu item: nothing

  // Cancel leaves everything as it was.
  act("startAddBookmarkAction:", std::nullopt);
  // The fields hold a valid bookmark, so only the cancel keeps it out of the list.
  edit_bookmark("Never", "https://never.test/", "");
  act("cancelBookmarkEditorAction:", std::nullopt);
  EXPECT_TRUE(window()->sidebar->bookmark_editor->is_hidden());
  EXPECT_EQ(window()->bookmarks.entries.size(), 2u);

  // Deleting one removes every bookmark with its address, everywhere.
  act("deleteBookmarkByIndexAction:", 0);
  // Both entries share the News address by now, so deleting index 0 empties the list in every
  // window.
  EXPECT_TRUE(window()->bookmarks.entries.empty());
  EXPECT_TRUE(window(2)->bookmarks.entries.empty());
  EXPECT_TRUE(bar_titles(2).empty());
  EXPECT_TRUE(persistence::BookmarkStore::load().entries.empty());
}

// Closing an inline editor lays the sidebar out again at the width the rest of the window is
// laid out around, so it neither covers the toolbar and page nor runs past the window's edge.
TEST_F(LibraryActions, ClosingAnEditorKeepsTheSidebarAtTheWindowsWidth) {
  // Both sides are tried at two widths each, since the side decides which edge a wrong width would
  // cross.
  struct Case {
    config::SidebarPosition position;
    std::uint16_t width_px;
  };
  for (const Case c :
       {Case{config::SidebarPosition::Left, 210}, Case{config::SidebarPosition::Right, 210},
        Case{config::SidebarPosition::Left, 190}, Case{config::SidebarPosition::Right, 320}}) {
    // Names the case in every failure below, which the loop would otherwise leave unclear.
    SCOPED_TRACE(::testing::Message() << "position " << int(c.position) << " width " << c.width_px);
    NSRect laid_out;
    {
      auto ui = window();
      ui->config.sidebar_position = c.position;
      ui->config.sidebar_width_px = c.width_px;
      ui->store.sidebar_open = true;
      ui->relayout();
      // The frame after a full relayout is the reference that each closed editor is compared with.
      laid_out = ui->sidebar->root->frame();
      ASSERT_EQ(laid_out.width, c.width_px);
      const NSRect toolbar = ui->toolbar->root->frame();
      const double content_width = ui->window->content_view()->bounds().width;
      // Checks the reference itself first. On the left the toolbar has to begin at the sidebar's
      // right edge; on the right the sidebar has to end at the edge of the content view.
      if (c.position == config::SidebarPosition::Left)
        ASSERT_EQ(toolbar.x, laid_out.max_x());
      else
        ASSERT_EQ(laid_out.max_x(), content_width);
    }
    for (const char* close : {"cancelBookmarkEditorAction:", "commitBookmarkEditorAction:"}) {
      act("startAddBookmarkAction:", std::nullopt);
      act(close, std::nullopt);
      EXPECT_EQ(window()->sidebar->root->frame(), laid_out) << close;
    }
    act("startAddSpaceAction:", std::nullopt);
    act("cancelSpaceEditorAction:", std::nullopt);
    EXPECT_EQ(window()->sidebar->root->frame(), laid_out) << "space editor";
  }
}

TEST_F(LibraryActions, FolderMenuListsItsBookmarksShortenedAndIgnoresStaleIndexes) {
  {
    auto ui = window();
    // The title is 60 characters long, so the menu has to shorten it.
    ui->bookmarks.add_with_folder("https://long.test/", std::string(60, 'L'), "Reading");
    ui->bookmarks.add_with_folder("https://other.test/", "Other", "Work");
    ui->bookmarks.add_with_folder("https://plain.test/", "Plain", "");
    ui->store.bookmarks_bar_open = true;
    ui->relayout();
    ui->refresh_all();
  }
  auto anchor = NSButton::create({0, 0, 80, 24});
  anchor->set_tag(0);  // folders sort by bytes: "Reading", then "Work"
  // The answer is queued before the menu opens and names the item by its title: 39 letters and the
  // ellipsis, 40 characters in all. Any other shortening would leave it without a match.
  testing::answer_menu(std::string(39, 'L') + "\u2026");
  act("openBookmarkFolderMenuAction:", std::nullopt);  // no sender: no menu
  // Run without act(), which builds only menu items; this action needs the folder's button as its
  // sender.
  find_action("openBookmarkFolderMenuAction:")->run({1, anchor.get()});
  const auto& menu = *script().shown_menus().back();
  EXPECT_EQ(menu.title, "Reading");
  // Only the bookmark in "Reading" is listed, not the one in "Work" nor the one without a folder.
  ASSERT_EQ(menu.items().size(), 1u);
  {
    auto ui = window();
    const auto* tab = ui->store.tab(*ui->store.active_tab_id());
    EXPECT_EQ(tab->url, "https://long.test/") << "choosing the item opens the bookmark";
  }
  // A bar drawn before its last folder went: no menu.
  const std::size_t menus = script().shown_menus().size();
  // The two folders have indexes 0 and 1, so 2 is the first one past the end.
  anchor->set_tag(2);
  find_action("openBookmarkFolderMenuAction:")->run({1, anchor.get()});
  EXPECT_EQ(script().shown_menus().size(), menus);
}

}  // namespace
}  // namespace orbitnest::mac
