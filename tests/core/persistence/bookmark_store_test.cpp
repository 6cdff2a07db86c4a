/*
 * Pins how bookmarks are added, edited, grouped into folders, exchanged as Netscape bookmark HTML
 * and saved as JSON. Addresses and titles are trimmed on the way in and new bookmarks go to the
 * front, which is why an import comes out in reverse file order. The HTML tests run the export and
 * the import against each other as well as against fixed texts, and compare links without their
 * creation time, which is left out of the Link tuple.
 */
#include "core/persistence/bookmark_store.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "core/state/clock.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::test_data_path;
using orbitnest::testing::write_file;

using Link = std::tuple<std::string, std::string, std::string>;  // url, title, folder

std::vector<std::string> urls(const BookmarkStore& store) {
  std::vector<std::string> result;
  for (const auto& entry : store.entries) result.push_back(entry.url);
  return result;
}

// add_with_folder works as an insert or an update, keyed by the trimmed address. An update changes
// the record where it stands and keeps its creation time; an address that cannot be tracked is
// refused and leaves the list alone.
TEST(BookmarkStoreTest, AddWithFolderInsertsFirstOrUpdatesTheExistingOne) {
  BookmarkStore store;
  const auto before = state::now_unix_ms();
  EXPECT_TRUE(store.add_with_folder(" https://a.example/ ", " A ", " Work "));
  EXPECT_TRUE(store.add_with_folder("https://b.example/", "  ", ""));
  EXPECT_EQ(urls(store), (std::vector<std::string>{"https://b.example/", "https://a.example/"}));
  EXPECT_EQ(store.entries[0].title, "https://b.example/");
  const BookmarkEntry& a = store.entries[1];
  // The creation time comes from the clock, so it is compared with itself here and bounded by the
  // time taken before the call on the next line.
  EXPECT_EQ(a, (BookmarkEntry{"https://a.example/", "A", a.created_ms, "Work"}));
  EXPECT_GE(a.created_ms, before);

  const auto created = a.created_ms;
  // A blank folder means no change here, so the bookmark stays in Work. update_bookmark and
  // set_folder treat a blank folder differently: they clear it.
  EXPECT_TRUE(store.add_with_folder("https://a.example/", "New title", " "));
  EXPECT_EQ(store.entries[1], (BookmarkEntry{"https://a.example/", "New title", created, "Work"}));
  EXPECT_TRUE(store.add_with_folder("https://a.example/", "New title", "Home"));
  EXPECT_EQ(store.entries[1].folder, "Home");

  for (const char* refused : {"about:blank", "ob://newtab", "data:text/plain,x", "  "})
    EXPECT_FALSE(store.add_with_folder(refused, "t", "")) << refused;
  EXPECT_FALSE(store.toggle("about:blank", "t"));
  EXPECT_EQ(store.entries.size(), 2u);
}

// toggle answers whether the address is bookmarked through this call: true after adding, false
// after removing and also false when the address is refused.
TEST(BookmarkStoreTest, ToggleAddsAndRemovesTheFirstMatch) {
  BookmarkStore store;
  EXPECT_TRUE(store.toggle("https://a.example/", ""));
  EXPECT_EQ(store.entries[0].title, "https://a.example/");
  EXPECT_FALSE(store.toggle(" https://a.example/ ", ""));
  EXPECT_TRUE(store.entries.empty());

  // Two records with one address can't come from add_with_folder, so they are set directly. toggle
  // takes out just the first of them, while remove_url removes both.
  store.entries = {{"https://d.example/", "first", 1, ""}, {"https://d.example/", "second", 2, ""}};
  EXPECT_FALSE(store.toggle("https://d.example/", ""));
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.entries[0].title, "second");
  // An untrackable address that is bookmarked (from an old file) can still be removed.
  store.entries.push_back({"about:blank", "x", 3, ""});
  EXPECT_FALSE(store.toggle("about:blank", ""));
  EXPECT_EQ(store.entries.size(), 1u);
}

TEST(BookmarkStoreTest, EditingOneBookmark) {
  BookmarkStore store;
  store.add_with_folder("https://a.example/", "A", "Work");
  // The new address has to be trackable and the old one has to exist; otherwise the edit fails as
  // a whole.
  EXPECT_FALSE(store.update_bookmark("https://a.example/", "A", "about:blank", ""));
  EXPECT_FALSE(store.update_bookmark("https://missing.example/", "A", "https://x.example/", ""));
  // The blank title falls back to the new address, not the old one, and the blank folder takes the
  // bookmark out of Work.
  EXPECT_TRUE(store.update_bookmark(" https://a.example/ ", " ", " https://b.example/ ", "  "));
  EXPECT_EQ(store.entries[0].url, "https://b.example/");
  EXPECT_EQ(store.entries[0].title, "https://b.example/");
  EXPECT_EQ(store.entries[0].folder, "");

  EXPECT_TRUE(store.set_folder("https://b.example/", " Later "));
  EXPECT_EQ(store.entries[0].folder, "Later");
  EXPECT_TRUE(store.set_folder("https://b.example/", " "));
  EXPECT_EQ(store.entries[0].folder, "");
  EXPECT_FALSE(store.set_folder("https://none.example/", "x"));

  EXPECT_FALSE(store.is_bookmarked("  "));
  EXPECT_TRUE(store.is_bookmarked("  https://b.example/ "));
  // The comparison is exact after trimming: a capital B in the host makes it another address.
  EXPECT_FALSE(store.is_bookmarked("https://B.example/"));
  // A second copy of the same record, to show that one remove_url call takes out both.
  store.entries.push_back(store.entries[0]);
  EXPECT_TRUE(store.remove_url("https://b.example/"));
  EXPECT_TRUE(store.entries.empty());
  EXPECT_FALSE(store.remove_url("https://b.example/"));
}

TEST(BookmarkStoreTest, FoldersAreTrimmedUniqueAndInByteOrder) {
  BookmarkStore store;
  // "Work" and "  Work " become one name after trimming, and the blank folder is left out. Capital
  // W comes before small w in byte order, so the result is Work, then work, with no merging across
  // letter case.
  store.entries = {{"u1", "t", 0, "work"}, {"u2", "t", 0, "Work"}, {"u3", "t", 0, "  Work "}, {"u4", "t", 0, ""}};
  EXPECT_EQ(store.folders(), (std::vector<std::string>{"Work", "work"}));
}

TEST(BookmarkHtmlTest, EmptyExportIsTheHeaderAndTheClosingList) {
  const std::string html = BookmarkStore{}.export_netscape_html();
  // The 165 bytes are 156 of header and 9 for the closing list line. The next test relies on the
  // 156 to cut the header off.
  EXPECT_EQ(html.size(), 165u);
  EXPECT_EQ(html,
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
            "<TITLE>Bookmarks</TITLE>\n"
            "<H1>Bookmarks</H1>\n"
            "<DL><p>\n"
            "</DL><p>\n");
}

TEST(BookmarkHtmlTest, ExportEscapesAndPutsFoldersAfterLooseBookmarks) {
  BookmarkStore store;
  store.entries = {
      {"https://w.example/", "In work", 5000, "Work"},
      {"https://a.example/?a=1&b=2", "<b>\"quoted\" it's</b>", 1999, ""},
      {"https://h.example/", "Home", 0, " A&B "},
  };
  // Times are written in whole seconds, rounded down: 5000 ms becomes 5 and 1999 ms becomes 1. The
  // apostrophe stays as it is while &, <, > and double quotes are escaped. Folders follow in
  // sorted order under their trimmed names, so A&B precedes Work although its bookmark is stored
  // last.
  EXPECT_EQ(store.export_netscape_html().substr(156),
            "    <DT><A HREF=\"https://a.example/?a=1&amp;b=2\" ADD_DATE=\"1\">&lt;b&gt;&quot;quoted&quot; it's&lt;/b&gt;</A>\n"
            "    <DT><H3>A&amp;B</H3>\n"
            "    <DL><p>\n"
            "        <DT><A HREF=\"https://h.example/\" ADD_DATE=\"0\">Home</A>\n"
            "    </DL><p>\n"
            "    <DT><H3>Work</H3>\n"
            "    <DL><p>\n"
            "        <DT><A HREF=\"https://w.example/\" ADD_DATE=\"5\">In work</A>\n"
            "    </DL><p>\n"
            "</DL><p>\n");
}

TEST(BookmarkHtmlTest, ExportThenImportGivesTheSameBookmarksInReverseOrder) {
  BookmarkStore original;
  original.entries = {{"https://a.example/", "A & <a>", 1, ""},
                      {"https://b.example/", "B", 2, "Work"},
                      {"https://c.example/", "C", 3, "Bookmarks Bar"},
                      {"https://d.example/", "D \"q\"", 4, "Work"}};
  // The export writes a first, then c under Bookmarks Bar, then b and d under Work. The import
  // puts each link in front of the earlier ones, which gives d, b, c, a.
  const std::string html = original.export_netscape_html();
  BookmarkStore imported;
  EXPECT_EQ(imported.import_netscape_html(html), 4u);
  // Link c comes back without a folder, because the import takes a list named Bookmarks Bar as no
  // folder of its own.
  const std::vector<Link> expected = {{"https://d.example/", "D \"q\"", "Work"},
                                      {"https://b.example/", "B", "Work"},
                                      {"https://c.example/", "C", ""},
                                      {"https://a.example/", "A & <a>", ""}};
  std::vector<Link> got;
  for (const auto& e : imported.entries) got.emplace_back(e.url, e.title, e.folder);
  EXPECT_EQ(got, expected);
  // The count covers newly added links, so importing the same text again gives 0 although the four
  // links are read once more.
  EXPECT_EQ(imported.import_netscape_html(html), 0u) << "nothing new the second time";
}

TEST(BookmarkHtmlTest, ImportEdgeCases) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<Link> expected;  // newest first
  };
  // The cases fix how forgiving the reader is. A heading names the next list that opens on a later
  // line, so with both on one line, link A gets no folder and the name Late goes to the following
  // list. An HREF in single quotes or a tag not closed on its line gives no bookmark, while a link
  // without </A> is kept with its address as title. Entities are decoded once, so &amp;amp;
  // becomes &amp;, and an entity the reader doesn't know, such as &eacute;, stays as written.
  const Case cases[] = {
      {"nested folders use the innermost name, then the outer again",
       "<DL><p>\n<DT><H3>Outer</H3>\n<DL><p>\n<DT><H3>Inner</H3>\n<DL><p>\n"
       "<DT><A HREF=\"https://in.example/\">In</A>\n</DL><p>\n<DT><A HREF=\"https://out.example/\">Out</A>\n</DL><p>\n</DL>",
       {{"https://out.example/", "Out", "Outer"}, {"https://in.example/", "In", "Inner"}}},
      {"Bookmarks Bar gives the enclosing folder; other letter case counts as a name",
       "<DL><p>\n<DT><H3>Top</H3>\n<DL><p>\n<DT><H3>Bookmarks Bar</H3>\n<DL><p>\n"
       "<DT><A HREF=\"https://a.example/\">A</A>\n</DL><p>\n<DT><H3>bookmarks bar</H3>\n<DL><p>\n"
       "<DT><A HREF=\"https://b.example/\">B</A>\n</DL></DL>",
       {{"https://b.example/", "B", "bookmarks bar"}, {"https://a.example/", "A", "Top"}}},
      {"a heading and its list on one line name the next list",
       "<DL><p>\n<DT><H3>Late</H3><DL><p>\n<DT><A HREF=\"https://a.example/\">A</A>\n</DL><p>\n<DL><p>\n"
       "<DT><A HREF=\"https://b.example/\">B</A>\n</DL>",
       {{"https://b.example/", "B", "Late"}, {"https://a.example/", "A", ""}}},
      {"single quotes, a tag without its end, a link without </A>",
       "<DT><A HREF='https://single.example/'>S</A>\n<DT><A HREF=\"https://open.example/\"\n"
       "<dt><a href=\"https://bare.example/\">no end\r\n",
       {{"https://bare.example/", "https://bare.example/", ""}}},
      {"doubly escaped ampersand and the other entities",
       "<DT><A HREF=\"https://e.example/?a=1&amp;b=2\">x &amp;amp; &#39;y&#39; &lt;z&gt; &quot;w&quot; &eacute;</A>",
       {{"https://e.example/?a=1&b=2", "x &amp; 'y' <z> \"w\" &eacute;", ""}}},
      {"untrackable addresses are refused",
       "<DT><A HREF=\"about:blank\">A</A>\n<DT><A HREF=\"data:text/plain,x\">D</A>\n<DT><A HREF=\"  \">E</A>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookmarkStore store;
    // The answer has to match the number of links that were stored, so refused addresses don't
    // count.
    EXPECT_EQ(store.import_netscape_html(c.html), c.expected.size());
    std::vector<Link> got;
    for (const auto& e : store.entries) got.emplace_back(e.url, e.title, e.folder);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BookmarkHtmlTest, FileInALegacyCodePageImportsAndTheStoreStillSaves) {
  // "Caf\xE9 cr\xE8me" is Latin-1: stored as it is, the text would make every later save fail.
  BookmarkStore store;
  ASSERT_EQ(store.import_netscape_html("<DL><p>\n<DT><H3>Caf\xE9</H3>\n<DL><p>\n"
                                       "<DT><A HREF=\"https://cafe.example/\">Caf\xE9 cr\xE8me</A>\n</DL><p>\n</DL><p>\n"),
            1u);
  // Each stray Latin-1 byte is replaced by U+FFFD in titles and folder names alike. The accents
  // are lost, but the text is valid UTF-8 and can be written as JSON.
  EXPECT_EQ(store.entries[0].title, "Caf\uFFFD cr\uFFFDme");
  EXPECT_EQ(store.entries[0].folder, "Caf\uFFFD");

  TempDir dir;
  ASSERT_TRUE(store.save_to(dir / "bookmarks.json"));
  EXPECT_EQ(BookmarkStore::load_from(dir / "bookmarks.json").entries, store.entries);
}

TEST(BookmarkHtmlTest, EveryLinkOfRealExportsIsImportedWithTitleAndFolder) {
  const char* files[] = {"bookmarks_chrome.html", "chromium_nested.htm", "firefox_nested.htm",
                         "internet_explorer_11_nested.htm", "safari_folded.htm"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string name(file);
    // A set, since the order of the links is not compared here. The returned count is checked
    // against its size, so a link imported twice would still show.
    std::set<Link> expected;
    // The expected links lie beside each export under the same name, with the last extension
    // replaced by .links.tsv.
    std::istringstream lines(read_file(test_data_path("formats/netscape-html/" + name.substr(0, name.rfind('.')) + ".links.tsv")));
    for (std::string line; std::getline(lines, line);) {
      // Each line holds address, title and folder, split at the first two tabs. An empty rest
      // after the second tab means a link without a folder.
      const auto tab1 = line.find('\t');
      const auto tab2 = line.find('\t', tab1 + 1);
      expected.emplace(line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1));
    }
    // Stops here if the list of expected links came out empty, as the comparisons below would then
    // prove nothing.
    ASSERT_FALSE(expected.empty());

    BookmarkStore store;
    EXPECT_EQ(store.import_netscape_html(read_file(test_data_path("formats/netscape-html/" + name))), expected.size());
    std::set<Link> got;
    for (const auto& e : store.entries) got.emplace(e.url, e.title, e.folder);
    EXPECT_EQ(got, expected);

    // And the store's own export of them reads back to the same links.
    BookmarkStore again;
    again.import_netscape_html(store.export_netscape_html());
    // The export groups by folder and the import reverses, so this round trip too can be compared
    // only as a set.
    std::set<Link> round_trip;
    for (const auto& e : again.entries) round_trip.emplace(e.url, e.title, e.folder);
    EXPECT_EQ(round_trip, expected);
  }
}

TEST(BookmarkStoreFileTest, FormatAndStrictReading) {
  TempDir dir;
  BookmarkStore store;
  store.entries = {{"https://a.example/", "A", 7, ""}};
  ASSERT_TRUE(store.save_to(dir / "bookmarks.json"));
  EXPECT_EQ(read_file(dir / "bookmarks.json"),
            "{\n  \"entries\": [\n    {\n      \"url\": \"https://a.example/\",\n      \"title\": \"A\",\n"
            "      \"created_ms\": 7,\n      \"folder\": \"\"\n    }\n  ]\n}");

  // folder may be absent, but null is not accepted for it. title is required, and created_ms has
  // to be written as an integer, so 1e3 is refused although its value is whole. One bad entry
  // empties the whole list, while unknown keys do no harm.
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"entries": [{"url": "u", "title": "t", "created_ms": 1}]})", 1},
      {R"({"entries": [{"url": "u", "title": "t", "created_ms": 1, "x": 2}], "y": 3})", 1},
      {"{}", 0},
      {R"({"entries": [{"url": "u", "created_ms": 1}]})", 0},
      {R"({"entries": [{"url": "u", "title": "t", "created_ms": 1e3}]})", 0},
      {R"({"entries": [{"url": "u", "title": "t", "created_ms": 1, "folder": null}]})", 0},
  };
  for (const auto& [text, count] : cases) {
    write_file(dir / "b.json", text);
    EXPECT_EQ(BookmarkStore::load_from(dir / "b.json").entries.size(), count) << text;
  }
}

}  // namespace
}  // namespace orbitnest::persistence
