// The library sections' lists: which rows show, in what order, with which buttons, headers and
// menus, and what the filter and the empty states say.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/mac/sidebar/library_filter.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "core/persistence/archived_tabs_store.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/reading_list/reading_list_store.h"
#include "platform/appkit/appkit.h"
#include "tests/app/mac/sidebar/tab_fixtures.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::sidebar {
namespace {

using namespace appkit;
using mac::testing::ActionLog;
using mac::testing::views_of;
using orbitnest::testing::dump_view_tree;

// A test fills the vectors below, calls refresh with a section number, and reads the result back
// from the views: tags() for the order and the targets of the buttons, shows() for texts.
class LibraryLists : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = mac::testing::window_showing(view.root);
    view.layout(true, SidebarPosition::Left, sidebar_frame(SidebarPosition::Left, 240, {1380, 860}));
  }
  // Sections used here are 1 for bookmarks, 2 for history, 3 for downloads, 4 for the reading list
  // and 5 for archived tabs. The vectors are handed over on each call, so a change to one shows
  // only after another refresh.
  void refresh(std::uint8_t section, std::string_view filter = "") {
    content.section = section;
    content.filter = filter;
    content.spaces = spaces;
    content.bookmarks = bookmarks;
    content.history = history;
    content.downloads = downloads;
    content.reading_list = reading;
    content.archived = archived;
    view.refresh(target, palette, content);
  }
  // The rows' main buttons with that action: their tags in order from the top.
  std::vector<std::int64_t> tags(std::string_view action) {
    std::vector<std::pair<double, std::int64_t>> found;
    for (auto* button : views_of<NSButton>(*view.list_view)) {
      // Buttons without an action are skipped before the action is read. The y is converted to the
      // list's coordinates, because a button's own frame is relative to its row.
      if (button->action && *button->action == action)
        found.emplace_back(button->convert_rect_to_view(button->bounds(), view.list_view.get()).y,
                           button->tag());
    }
    // Pairs sort by y first, so the result follows the screen and not the order in which views_of
    // finds the buttons. The tag decides only between equal heights.
    std::ranges::sort(found);
    std::vector<std::int64_t> out;
    for (const auto& [y, tag] : found)
      out.push_back(tag);
    return out;
  }
  std::string tree() { return dump_view_tree(*view.list_view); }
  // A search for part of the dump, so a text also counts as shown when it is inside a longer one.
  bool shows(std::string_view text) { return tree().find(text) != std::string::npos; }

  Ref<ActionLog> target = std::make_shared<ActionLog>();
  theme::Palette palette = theme::Palette::dark();
  // Built from target and palette, so it must stay declared after them: members are initialized in
  // the order of declaration.
  SidebarView view{target, nullptr, palette};
  Ref<NSWindow> window;
  std::vector<state::Space> spaces = {state::Space{.id = 1, .name = "Personal"}};
  std::vector<persistence::BookmarkEntry> bookmarks;
  std::vector<persistence::HistoryEntry> history;
  std::vector<DownloadListItem> downloads;
  std::vector<reading_list::ReadingListEntry> reading;
  std::vector<persistence::ArchivedTabEntry> archived;
  // The active space id has to match the one space above. The object is kept between refreshes,
  // and refresh overwrites its other inputs used here.
  SidebarRefreshInputs content{.active_space_id = 1};
};

TEST_F(LibraryLists, HistoryShowsAHundredRowsAndTheFilterFindsTheRest) {
  refresh(2);
  EXPECT_TRUE(shows("No browsing history yet. Visit any site and it will appear here."));
  // Entry 1 alone gets a single visit, to check "1 visit" against "3 visits". With the entry added
  // after the loop there are 151, the last at index 150.
  for (int i = 0; i < 150; ++i) {
    history.push_back({fmt::format("https://site{}.test/p", i), fmt::format("page {}", i),
                       static_cast<std::uint64_t>(i == 1 ? 1 : 3), 0});
  }
  history.push_back({"https://accent.test/", "\xC3\xA9lan", 1, 0});  // "élan"
  refresh(2);
  const auto shown = tags("openHistoryByIndexAction:");
  ASSERT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 99);
  EXPECT_EQ(tags("deleteHistoryByIndexAction:"), shown);
  EXPECT_TRUE(shows("site1.test | 1 visit"));
  EXPECT_TRUE(shows("site0.test | 3 visits"));
  // A hundred rows of 48 and 8 more make 4808; the 51 entries beyond the limit take no space.
  EXPECT_EQ(view.list_view->frame().height, 48 * 100 + 8);

  // The filter is trimmed and its capitals folded. It searches the whole history before the limit
  // of 100 applies, and the tag stays the entry's index in the full list, 149, not its row number.
  refresh(2, "  PAGE 149 ");
  EXPECT_EQ(tags("openHistoryByIndexAction:"), std::vector<std::int64_t>{149});
  refresh(2, "\xC3\x89LAN");  // "ÉLAN": only A-Z fold
  EXPECT_TRUE(tags("openHistoryByIndexAction:").empty());
  EXPECT_TRUE(shows("No matching history entries."));
  // The accented letter now has the same bytes as in the title, and only LAN needs folding, so the
  // entry is found.
  refresh(2, "\xC3\xA9LAN");
  EXPECT_EQ(tags("openHistoryByIndexAction:"), std::vector<std::int64_t>{150});
}

TEST_F(LibraryLists, DownloadsListOldestFirstWithButtonsOnlyWhileRunning) {
  downloads = {{"c.iso", "Paused (40%)", 3, true, true},
               {"b.zip", "12%", 2, true, false},
               {"a.pdf", "Completed", 1, false, false}};  // newest first
  refresh(3);
  // The ids run 3, 2, 1 in the input and 1, 2, 3 on screen, so the list is reversed when drawn.
  EXPECT_EQ(tags("openDownloadByIdAction:"), (std::vector<std::int64_t>{1, 2, 3}));
  // The paused download 3 keeps both buttons, as it can still be resumed or cancelled. Only the
  // completed download 1 has none.
  EXPECT_EQ(tags("togglePauseDownloadAction:"), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(tags("cancelDownloadAction:"), (std::vector<std::int64_t>{2, 3}));
  const std::string t = tree();
  EXPECT_NE(t.find("symbol=play.fill"), std::string::npos) << "the paused one resumes";
  EXPECT_NE(t.find("symbol=pause.fill"), std::string::npos);
  refresh(3, "ZIP");
  EXPECT_EQ(tags("openDownloadByIdAction:"), std::vector<std::int64_t>{2});
  refresh(3, "nothing");
  EXPECT_TRUE(shows("No matching downloads."));
}

TEST_F(LibraryLists, BookmarksGroupByFolderWithMenusOfEveryFolder) {
  const auto headers = [&] {
    std::vector<std::string> found;
    for (auto* label : views_of<NSTextField>(*view.list_view)) {
      const std::string text = label->string_value();
      // A title could also end in a bracket, so the label's height and left edge are checked too.
      // The headers are kept in the order views_of gives, without sorting by y.
      if (text.ends_with(")") && label->frame().height == 16 && label->frame().x == 8)
        found.push_back(text);
    }
    return found;
  };
  bookmarks = {{"https://a.test/", "A", 0, ""}, {"https://b.test/", "B", 0, ""}};
  refresh(1);
  EXPECT_TRUE(headers().empty()) << "no folders, no headers";
  EXPECT_EQ(tags("openBookmarkByIndexAction:"), (std::vector<std::int64_t>{0, 1}));

  // " work " and "work" differ only in spaces and must end up in one folder with a count of 2.
  bookmarks = {{"https://w1.test/", "W1", 0, " work "},
               {"https://r.test/", "R", 0, ""},
               {"https://w2.test/", "W2", 0, "work"},
               {"https://x.test/", "Hidden", 0, "Archive"}};
  // Each address contains "test/", so this filter hides nothing and all the groups are shown.
  refresh(1, "test/");
  EXPECT_EQ(headers(), (std::vector<std::string>{"Root (1)", "work (2)", "Archive (1)"}));
  // Tags are indexes into the bookmarks vector, not rows. Root is drawn first although its entry
  // is second, which gives 1 before 0 and 2 from work, then 3 from Archive.
  EXPECT_EQ(tags("openBookmarkByIndexAction:"), (std::vector<std::int64_t>{1, 0, 2, 3}));
  // Only W1 and W2 contain a "w", so the Root and Archive groups disappear with their headers.
  refresh(1, "w");
  EXPECT_EQ(headers(), (std::vector<std::string>{"work (2)"})) << "one named folder keeps its header";

  // The row's menu: its folder checked, every folder offered, "Work" left out for "work".
  NSView* row = nullptr;
  // The menu belongs to the row, which is found as the parent of the main button of bookmark 0.
  for (auto* button : views_of<NSButton>(*view.list_view)) {
    if (button->action && *button->action == "openBookmarkByIndexAction:" && button->tag() == 0)
      row = button->superview();
  }
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->menu);
  std::vector<std::string> items;
  for (const auto& item : row->menu->items())
    items.push_back(item->is_separator() ? "-" : item->title);
  EXPECT_EQ(items, (std::vector<std::string>{"Edit Bookmark...", "Move to Folder", "-",
                                             "Delete Bookmark"}));
  std::vector<std::string> folders;
  // Item 1 is "Move to Folder". The filter "w" is still on, yet Archive is offered: the submenu is
  // made from all the bookmarks, not from the rows shown.
  for (const auto& item : row->menu->items()[1]->submenu->items()) {
    folders.push_back(item->is_separator() ? "-"
                                           : item->title + (item->state == NSControlStateValueOn ? "*" : ""));
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"Root", "-", "work*", "Archive", "Reading", "Dev",
                                               "Research"}));
  // The same folders without Root and the separator: first those in use, in the order they first
  // appear, then the suggested ones not already there.
  EXPECT_EQ(bookmark_menu_folders(bookmarks),
            (std::vector<std::string>{"work", "Archive", "Reading", "Dev", "Research"}));
}

TEST_F(LibraryLists, ReadingListAndArchiveRowsSayWhatTheyOpen) {
  reading = {{.id = "rl_1_1", .url = "https://r.test/a", .title = "Article", .domain = "r.test",
              .excerpt = "  First lines  ", .read = true},
             {.id = "rl_2_2", .url = "https://u.test/b", .title = "Unread", .domain = "u.test"}};
  refresh(4);
  EXPECT_EQ(tags("openReadingListEntryAction:"), (std::vector<std::int64_t>{0, 1}));
  EXPECT_TRUE(shows("[Read] r.test - First lines"));
  const std::string t = tree();
  EXPECT_NE(t.find("symbol=book.closed"), std::string::npos);
  EXPECT_NE(t.find("symbol=book.fill"), std::string::npos);
  // The word is only in the first entry's excerpt, so the filter searches that text as well.
  refresh(4, "FIRST");
  EXPECT_EQ(tags("toggleReadingListReadAction:"), std::vector<std::int64_t>{0});

  archived = {{.id = 7, .space_id = 1, .space_name = "Work", .url = "https://w.test/x", .title = "W"},
              {.id = 9, .space_id = 2, .space_name = "  ", .url = "https://h.test/", .title = "H"}};
  refresh(5);
  // Here the tags are the entries' own ids, 7 and 9, unlike the reading list, whose tags are
  // indexes 0 and 1.
  EXPECT_EQ(tags("restoreArchivedTabAction:"), (std::vector<std::int64_t>{7, 9}));
  EXPECT_EQ(tags("deleteArchivedTabAction:"), (std::vector<std::int64_t>{7, 9}));
  EXPECT_TRUE(shows("Work | w.test"));
  // Neither the title nor the address of tab 7 contains "work", so it is found by the name of its
  // space.
  refresh(5, "work");
  EXPECT_EQ(tags("restoreArchivedTabAction:"), std::vector<std::int64_t>{7});
  archived.clear();
  // The filter is empty again, so the message is the one for an empty archive and not the one for
  // a search without matches.
  refresh(5);
  EXPECT_TRUE(shows("No archived tabs yet."));
}

}  // namespace
}  // namespace orbitnest::mac::sidebar
