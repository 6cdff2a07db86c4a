/*
 * Fills the bookmarks bar from lists of entries and checks which buttons appear, in what order,
 * how wide they are and what they carry. Each refresh lays the strip out for its current width,
 * folders first and then bookmarks without a folder, so a test sets the strip's frame before it
 * refreshes. Buttons identify their entry by tag, which is a folder's position or a bookmark's
 * index in the list passed in.
 */
#include "app/mac/toolbar/bookmarks_bar_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mac/window/hover_button.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::toolbar {
namespace {

using namespace appkit;
using persistence::BookmarkEntry;

const theme::Palette& kPalette = theme::Palette::light();

class BookmarksBar : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    // A bare object is enough, as the tests read how the buttons are wired and never press one.
    target = std::make_shared<NSObject>();
  }
  // Collects the hover buttons in subview order and skips other views, such as labels. The
  // pointers own nothing, so the tests fetch them anew after each refresh.
  std::vector<window::ObHoverButton*> buttons() const {
    std::vector<window::ObHoverButton*> out;
    for (const auto& view : bar.strip->subviews()) {
      if (auto* button = dynamic_cast<window::ObHoverButton*>(view.get())) out.push_back(button);
    }
    return out;
  }
  static BookmarkEntry entry(std::string url, std::string title, std::string folder = "") {
    return BookmarkEntry{std::move(url), std::move(title), 0, std::move(folder)};
  }
  Ref<NSObject> target;
  BookmarksBarView bar{kPalette};
};

TEST_F(BookmarksBar, EmptyListSaysSo) {
  EXPECT_TRUE(bar.root->is_hidden());
  EXPECT_EQ(bar.strip->frame(), (NSRect{8, 0, 1124, 29}));
  bar.refresh(target, kPalette, {});
  ASSERT_EQ(testing::text_fields_in(*bar.strip).size(), 1u);
  EXPECT_EQ(testing::text_fields_in(*bar.strip)[0]->string_value(),
            "No bookmarks yet (press Cmd+D to add)");
}

TEST_F(BookmarksBar, FoldersThenLooseBookmarks) {
  bar.strip->set_frame({8, 0, 1364, 29});
  // Folder names are trimmed but case counts: "Work " joins "Work", while " work" becomes a second
  // folder, "work".
  const std::vector<BookmarkEntry> in_folders = {entry("https://a.test/", "A", "Work"),
                                                entry("https://b.test/", "B", " work"),
                                                entry("https://c.test/", "C", "Work ")};
  bar.refresh(target, kPalette, in_folders);
  auto folder_buttons = buttons();
  ASSERT_EQ(folder_buttons.size(), 2u);  // only folders, no star buttons
  EXPECT_EQ(folder_buttons[0]->tool_tip, "Folder: Work");
  EXPECT_EQ(folder_buttons[1]->tool_tip, "Folder: work");
  EXPECT_EQ(folder_buttons[1]->tag(), 1);
  EXPECT_EQ(folder_buttons[0]->action, "openBookmarkFolderMenuAction:");

  std::vector<BookmarkEntry> many;
  many.push_back(entry("https://f.test/", "F", std::string(30, 'n')));
  many.push_back(entry("https://long.test/", std::string(30, 't')));
  // Makes 22 entries in all: one in a folder and 21 loose, of which the last five don't get a
  // button.
  for (int i = 0; i < 20; ++i) many.push_back(entry("https://" + std::to_string(i) + ".test/", "x"));
  bar.refresh(target, kPalette, many);
  auto all = buttons();
  ASSERT_EQ(all.size(), 17u);  // one folder and the first 16 loose bookmarks
  EXPECT_EQ(all[0]->frame().width, 148);
  // Starts 4 after the 148-wide folder button, and a height of 22 is centred in the 29-high strip.
  // Fifteen more buttons of 58 with gaps of 4 end at 1238, well inside 1364, so it is the limit of
  // 16 that stops the row, not the width.
  EXPECT_EQ(all[1]->frame(), (NSRect{152, 3.5, 156, 22}));
  EXPECT_EQ(all[1]->tag(), 1);  // index in the whole list
  EXPECT_EQ(all[1]->action, "openBookmarkByIndexAction:");
  EXPECT_EQ(all[1]->tool_tip, "https://long.test/");
  EXPECT_EQ(all[2]->frame().width, 58);

  // A narrow strip stops at what fits, but always shows the first button.
  bar.strip->set_frame({8, 0, 120, 29});
  bar.refresh(target, kPalette, many);
  EXPECT_EQ(buttons().size(), 1u);
}

}  // namespace
}  // namespace orbitnest::mac::toolbar
