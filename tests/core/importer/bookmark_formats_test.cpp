/*
 * Checks the parsers that turn the bookmark files of Chromium browsers, Safari and Arc into one
 * flat list of address, title and folder. Safari's property lists are first converted to JSON, so
 * all three parsers take JSON text. Entries come out in reading order, unusable addresses are left
 * out, and text that cannot be read gives an empty list instead of an error. Leaving out bookmarks
 * already stored is not the parsers' task but that of the merge step in the importer.
 */
#include "core/importer/bookmark_formats.h"

#include <gtest/gtest.h>

#include "platform/plist/plist.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::importer {
namespace {

using Bookmarks = std::vector<ImportedBookmark>;

TEST(ChromiumBookmarks, MinimalProfileFile) {
  const std::string text = testing::read_file(testing::test_data_path("formats/chrome-json/minimal-Bookmarks.json"));
  EXPECT_EQ(parse_chromium_bookmarks_json(text, "Chrome"),
            (Bookmarks{{"https://google.com/", "Google", "search"},
                       {"https://duckduckgo.com/", "DuckDuckGo", "nested"},
                       {"https://github.com/", "GitHub", ""}}));
}

// The order matters beyond this parser: the importer keeps the first of two bookmarks with the
// same address, so it decides which title and folder win.
TEST(ChromiumBookmarks, FullProfileFileReadsRootsInKeyOrder) {
  const std::string text = testing::read_file(testing::test_data_path("formats/chrome-json/bookmarks_chrome.json"));
  const Bookmarks bookmarks = parse_chromium_bookmarks_json(text, "Chrome");
  ASSERT_EQ(bookmarks.size(), 27u);
  EXPECT_EQ(bookmarks.front(), (ImportedBookmark{"https://www.mozilla.org/en-US/firefox/central/", "Getting Started", ""}));
  EXPECT_EQ(bookmarks[1].folder, "Mozilla Firefox");
  // The "other" root is itself a folder with a name, which takes the place of the label.
  EXPECT_EQ(bookmarks[19], (ImportedBookmark{"https://www.reddit.com/", "reddit: the front page of the internet",
                                             "Other bookmarks"}));
  EXPECT_EQ(bookmarks.back(), (ImportedBookmark{"https://www.jenkins.io/", "Jenkins", "Mobile bookmarks"}));
}

// The roots are written here in a different order from the one in which they are read, which is
// sorted by key: bookmark_bar, custom_root, other, synced.
TEST(ChromiumBookmarks, FolderRulesAndRootLabels) {
  const char* text = R"({"roots": {
    "synced": {"children": [{"type": "url", "url": "https://m.example/", "name": "M"}]},
    "other": {"children": [{"type": "url", "url": "https://o.example/", "name": "O"}]},
    "custom_root": {"children": [{"type": "url", "url": "https://c.example/", "name": "C"}]},
    "bookmark_bar": {"type": "folder", "name": "Bookmarks bar", "children": [
      {"type": "folder", "name": "Projects", "children": [
        {"type": "folder", "name": " Work ", "children": [{"type": "url", "url": " https://w.example/ ", "name": ""}]},
        {"type": "folder", "name": "Bookmarks Bar", "children": [{"type": "url", "url": "https://p.example/", "name": 5}]}
      ]},
      {"type": "url", "url": "data:text/plain,x", "name": "data"},
      {"type": "url", "url": "about:blank", "name": "blank"},
      {"type": "url", "url": "https://kids.example/", "name": "K", "children": [{"type": "url", "url": "https://no.example/"}]}
    ]}
  }})";
  // A bookmark gets the trimmed name of its innermost folder, so "Work" and not "Projects". The
  // bar's own name does not count, in either spelling, so the folder nested under that name leaves
  // "Projects" in force. An empty name or the number 5 gives way to the address, data: and about:
  // entries are dropped, and children of a "url" entry are not read.
  EXPECT_EQ(parse_chromium_bookmarks_json(text, "Arc"),
            (Bookmarks{{"https://w.example/", "https://w.example/", "Work"},
                       {"https://p.example/", "https://p.example/", "Projects"},
                       {"https://kids.example/", "K", ""},
                       {"https://c.example/", "C", "custom_root"},
                       {"https://o.example/", "O", "Arc"},
                       {"https://m.example/", "M", "Mobile"}}));
  // Index 4 is the bookmark from the "other" root. The label passed in names that root, and an
  // empty label gives "Other".
  EXPECT_EQ(parse_chromium_bookmarks_json(text, "")[4].folder, "Other");
}

TEST(SafariBookmarks, BinaryAndXmlFilesGiveTheSameBookmarks) {
  const Bookmarks expected{{"https://github.com/", "GitHub", ""},
                           {"https://duckduckgo.com/", "DuckDuckGo", "nested"},
                           {"https://www.google.com", "Google", "search"}};
  for (const char* file : {"formats/safari-plist/Bookmarks.xml.plist", "formats/safari-plist/Bookmarks.binary.plist"}) {
    SCOPED_TRACE(file);
    const auto converted = plist::convert_file_to_json(testing::test_data_path(file));
    // Checks that the converter ran and also that it succeeded, since its output is read next.
    ASSERT_TRUE(converted.has_value() && converted->succeeded());
    EXPECT_EQ(parse_safari_bookmarks_json(converted->stdout_text), expected);
  }
}

TEST(SafariBookmarks, ListTitlesAndLeavesWithoutTitles) {
  const char* text = R"({"WebBookmarkType": "WebBookmarkTypeList", "Title": "Root", "Children": [
    {"WebBookmarkType": "WebBookmarkTypeList", "Title": "BookmarksMenu", "Children": [
      {"WebBookmarkType": "WebBookmarkTypeLeaf", "URLString": "https://menu.example/"}]},
    {"WebBookmarkType": "WebBookmarkTypeList", "Title": "com.apple.ReadingList", "Children": [
      {"WebBookmarkType": "WebBookmarkTypeLeaf", "URLString": "https://read.example/", "URIDictionary": {"title": " Later "}}]},
    {"WebBookmarkType": "WebBookmarkTypeProxy", "Title": "History"},
    {"Children": [{"WebBookmarkType": "WebBookmarkTypeLeaf", "URLString": "about:blank"}]}
  ]})";
  // "BookmarksMenu" leaves the folder empty, whereas the reading list keeps its internal title as
  // the folder name. A leaf without a title uses its address.
  EXPECT_EQ(parse_safari_bookmarks_json(text),
            (Bookmarks{{"https://menu.example/", "https://menu.example/", ""},
                       {"https://read.example/", "Later", "com.apple.ReadingList"}}));
}

// The sidebar is searched at whatever depth a tab stands, and its nesting is not turned into
// folders.
TEST(ArcSidebar, TabsAnywhereInTheFileOncePerPlace) {
  const char* text = R"({"sidebar": {"containers": [
    {"items": [{"id": "a", "data": {"tab": {"savedURL": "https://arc.example/", "savedTitle": " Arc "}}},
               {"id": "b", "data": {"list": {}}}]},
    {"z": {"data": {"tab": {"savedURL": "https://arc.example/", "savedTitle": ""}}},
     "a": {"data": {"tab": {"savedURL": "https://first.example/"}}}},
    {"data": {"tab": {"savedURL": "ob://newtab", "savedTitle": "new"}}}
  ]}})";
  // The same address in two places gives two entries, since duplicates are left for the merge.
  // Lists are read in order, but the keys of an object are sorted, so "a" comes before "z"
  // although it is written second. A missing or empty title gives way to the address, and the ob:
  // address is dropped.
  EXPECT_EQ(parse_arc_sidebar_tabs_json(text),
            (Bookmarks{{"https://arc.example/", "Arc", "Arc Tabs"},
                       {"https://first.example/", "https://first.example/", "Arc Tabs"},
                       {"https://arc.example/", "https://arc.example/", "Arc Tabs"}}));
}

TEST(BookmarkFormats, TextThatIsNotJsonGivesNothing) {
  // Covers text that breaks off as well as complete JSON whose "roots" has the wrong type.
  for (const char* text : {"", "not json", "{", "[1,2", "{\"roots\": []}", "{\"roots\": 1}"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_chromium_bookmarks_json(text, "Chrome").empty());
    EXPECT_TRUE(parse_safari_bookmarks_json(text).empty());
    EXPECT_TRUE(parse_arc_sidebar_tabs_json(text).empty());
  }
}

}  // namespace
}  // namespace orbitnest::importer
