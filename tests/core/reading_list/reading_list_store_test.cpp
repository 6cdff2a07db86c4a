#include "core/reading_list/reading_list_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/persistence/store_file.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::reading_list {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::test_data_path;
using testing::write_file;

class ReadingListStoreTest : public ::testing::Test {
 protected:
  testing::TempDir folder_;
  ReadingListStore store_;
};

// The offline copies of a few articles, byte for byte.
TEST_F(ReadingListStoreTest, WritesGoldenCopies) {
  struct Case {
    const char* name;
    const char* url;
    const char* title;
    const char* excerpt;
    bool dark;
  } cases[] = {
      {"field_notes", " https://journal.example/notes/field-notes?ref=a&b=1 ", "Field Notes & <Sketches>",
       "Notes from a week of walking.", false},
      {"night_reading", "https://night.example/read", "Night \"Reading\"", "A short excerpt.", true},
      {"blank_markdown", "https://plain.example/page", "  ", "  Only the excerpt, <kept> as is.  ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = test_data_path(std::string("reading_list/") + c.name + ".input.md");
    const std::string markdown = fs::exists(input) ? read_file(input) : "";
    auto entry = store_.save_article_in_dir(folder_.path(), c.url, c.title, c.excerpt, markdown, c.dark);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(read_file(folder_ / entry->markdown_file),
              read_file(test_data_path(std::string("reading_list/") + c.name + ".md")));
    EXPECT_EQ(read_file(folder_ / entry->html_file),
              read_file(test_data_path(std::string("reading_list/") + c.name + ".html")));
  }
}

TEST_F(ReadingListStoreTest, BlankMarkdownFallsBackToFiveLines) {
  auto entry = store_.save_article_in_dir(folder_.path(), "https://a.example/x", "T", " An excerpt ", "\n \n", false);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(read_file(folder_ / entry->markdown_file),
            "# T\n\nSource: https://a.example/x\n\n An excerpt \n");
  const std::string html = read_file(folder_ / entry->html_file);
  EXPECT_NE(html.find("  <h1>T</h1>\n<p>Source: https://a.example/x</p>\n<p>An excerpt</p>\n\n</main>"),
            std::string::npos);
}

TEST_F(ReadingListStoreTest, EntryFields) {
  const std::string long_excerpt(200, 'e');
  auto entry = store_.save_article_in_dir(folder_.path(), "  https://WWW.Example.com/a  ", "  ",
                                          "  " + long_excerpt + "  ", "", false);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_TRUE(entry->id.starts_with("rl_"));
  EXPECT_TRUE(entry->id.ends_with("_1"));
  EXPECT_EQ(entry->url, "https://WWW.Example.com/a");
  EXPECT_EQ(entry->title, "https://WWW.Example.com/a");
  EXPECT_EQ(entry->domain, "example.com");
  EXPECT_EQ(entry->excerpt, std::string(180, 'e'));
  EXPECT_GT(entry->saved_ms, 0u);
  EXPECT_FALSE(entry->read);
  EXPECT_EQ(entry->markdown_file, entry->id + ".md");
  EXPECT_EQ(entry->html_file, entry->id + ".html");
  // The fallback copy keeps the whole excerpt.
  EXPECT_NE(read_file(folder_ / entry->markdown_file).find(long_excerpt), std::string::npos);

  // Excerpts are cut by characters, never inside one.
  std::string accented_excerpt;
  for (int i = 0; i < 200; ++i) accented_excerpt += "\xC3\xA9";
  auto accented =
      store_.save_article_in_dir(folder_.path(), "https://b.example/", "B", accented_excerpt, "body", false);
  ASSERT_TRUE(accented.has_value());
  EXPECT_EQ(accented->excerpt.size(), 360u);
}

TEST_F(ReadingListStoreTest, SavingAnAddressAgainKeepsItsId) {
  auto first = store_.save_article_in_dir(folder_.path(), "https://a.example/", "A", "", "one", false);
  auto second = store_.save_article_in_dir(folder_.path(), "https://b.example/", "B", "", "two", false);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(second->id.ends_with("_2"));
  ASSERT_TRUE(store_.toggle_read(first->id).value());
  // A second name for the old copies: a copy rewritten in place would change under it too (and
  // a kill in the middle would leave the file the list points to empty).
  fs::create_hard_link(folder_ / first->markdown_file, folder_ / "old.md");
  fs::create_hard_link(folder_ / first->html_file, folder_ / "old.html");
  const std::string old_html = read_file(folder_ / "old.html");
  auto again = store_.save_article_in_dir(folder_.path(), "https://a.example/", "A2", "", "three", true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, first->id);
  ASSERT_EQ(store_.entries.size(), 2u);
  EXPECT_EQ(store_.entries[0].id, first->id);
  EXPECT_FALSE(store_.entries[0].read);
  EXPECT_EQ(store_.entries[0].title, "A2");
  EXPECT_GE(store_.entries[0].saved_ms, first->saved_ms);
  EXPECT_EQ(read_file(folder_ / again->markdown_file), "three");
  EXPECT_NE(read_file(folder_ / again->html_file).find("color-scheme: dark"), std::string::npos);
  EXPECT_EQ(read_file(folder_ / "old.md"), "one") << "replaced by a rename, not rewritten in place";
  EXPECT_EQ(read_file(folder_ / "old.html"), old_html);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.path())) ++files;
  EXPECT_EQ(files, 6u) << "two copies of each entry and the two old names; no temporary file";
}

TEST_F(ReadingListStoreTest, RefusesEmptyAddressAndReportsFileErrors) {
  auto empty = store_.save_article_in_dir(folder_.path(), " \t ", "T", "", "x", false);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "cannot save empty URL");

  // The folder cannot be made: a file is in its way.
  write_file(folder_ / "blocked", "x");
  auto blocked = store_.save_article_in_dir(folder_ / "blocked" / "archive", "https://a.example/", "T", "", "x", false);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_FALSE(blocked.error().message().empty());

  // The HTML copy cannot be written: the Markdown copy stays, the list does not change.
  auto ok = store_.save_article_in_dir(folder_.path(), "https://a.example/", "T", "", "x", false);
  ASSERT_TRUE(ok.has_value());
  fs::remove(folder_ / ok->html_file);
  fs::create_directory(folder_ / ok->html_file);
  auto failed = store_.save_article_in_dir(folder_.path(), "https://a.example/", "T", "", "new", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("Is a directory"), std::string::npos) << failed.error();
  EXPECT_EQ(read_file(folder_ / ok->markdown_file), "new");
  ASSERT_EQ(store_.entries.size(), 1u);
  EXPECT_EQ(store_.entries[0].saved_ms, ok->saved_ms);
}

TEST_F(ReadingListStoreTest, RemovalDeletesBothCopies) {
  auto a = store_.save_article_in_dir(folder_.path(), "https://a.example/", "A", "", "a", false);
  auto b = store_.save_article_in_dir(folder_.path(), "https://b.example/", "B", "", "b", false);
  ASSERT_TRUE(a && b);
  write_file(folder_ / "unrelated.txt", "keep");
  EXPECT_TRUE(store_.remove_in_dir(folder_.path(), a->id));
  EXPECT_FALSE(fs::exists(folder_ / a->markdown_file));
  EXPECT_FALSE(fs::exists(folder_ / a->html_file));
  EXPECT_TRUE(fs::exists(folder_ / b->html_file));
  EXPECT_TRUE(fs::exists(folder_ / "unrelated.txt"));
  EXPECT_FALSE(store_.remove_in_dir(folder_.path(), a->id));
  // Without a folder only the entry goes.
  EXPECT_TRUE(store_.remove_in_dir(std::nullopt, b->id));
  EXPECT_TRUE(fs::exists(folder_ / b->html_file));
  EXPECT_TRUE(store_.entries.empty());
}

TEST_F(ReadingListStoreTest, OfflinePageAddress) {
  const fs::path spaced = folder_ / "with space";
  auto entry = store_.save_article_in_dir(spaced, "https://a.example/", "A", "", "a", false);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(ReadingListStore::archive_html_url_in_dir(spaced, *entry),
            "file://" + (spaced / entry->html_file).string());
  fs::remove(spaced / entry->html_file);
  EXPECT_EQ(ReadingListStore::archive_html_url_in_dir(spaced, *entry), std::nullopt);
  ReadingListEntry no_copy = *entry;
  no_copy.html_file.clear();
  EXPECT_EQ(ReadingListStore::archive_html_url_in_dir(spaced, no_copy), std::nullopt);

  const fs::path odd = folder_ / "odd\xFF";
  auto in_odd = store_.save_article_in_dir(odd, "https://b.example/", "B", "", "b", false);
  ASSERT_TRUE(in_odd.has_value());
  const auto address = ReadingListStore::archive_html_url_in_dir(odd, *in_odd);
  ASSERT_TRUE(address.has_value());
  EXPECT_NE(address->find("odd\xEF\xBF\xBD/"), std::string::npos);
}

// The list file may come from a sync folder or a backup: names that the store does not make
// itself are never opened or deleted.
TEST_F(ReadingListStoreTest, ForeignFileNamesAreNeverTouched) {
  write_file(folder_ / "vault.key", "secret");
  fs::create_directories(folder_ / "archive");
  write_file(folder_ / "archive" / "rl_5_1.html", "page of another entry");
  ReadingListEntry entry;
  entry.id = "rl_1_1";
  entry.url = "https://a.example/";
  for (const char* name : {"../vault.key", "rl_5_1.html", "/etc/passwd", "rl_1_1.md/../../vault.key"}) {
    SCOPED_TRACE(name);
    entry.markdown_file = name;
    entry.html_file = name;
    store_.entries = {entry};
    EXPECT_EQ(ReadingListStore::archive_html_url_in_dir(folder_ / "archive", entry), std::nullopt);
    EXPECT_TRUE(store_.remove_in_dir(folder_ / "archive", entry.id));
    EXPECT_EQ(read_file(folder_ / "vault.key"), "secret");
    EXPECT_TRUE(fs::exists(folder_ / "archive" / "rl_5_1.html"));
  }
  // An id that is not one of ours does not make its names ours either.
  entry.id = "..";
  entry.markdown_file = "...md";
  EXPECT_FALSE(is_own_copy_name(entry, entry.markdown_file));
  entry.id = "rl_1_1";
  EXPECT_TRUE(is_own_copy_name(entry, "rl_1_1.md"));
  EXPECT_TRUE(is_own_copy_name(entry, "rl_1_1.html"));
  EXPECT_FALSE(is_own_copy_name(entry, "rl_1_1.txt"));

  // Saving the address of such an entry again writes under a new id of our own, inside the folder.
  entry.id = "../vault";
  store_.entries = {entry};
  auto saved = store_.save_article_in_dir(folder_ / "archive", entry.url, "A", "", "text", false);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(saved->id.starts_with("rl_")) << saved->id;
  EXPECT_TRUE(fs::exists(folder_ / "archive" / saved->markdown_file));
  EXPECT_FALSE(fs::exists(folder_ / "vault.md"));
  EXPECT_FALSE(fs::exists(folder_ / "vault.html"));
  ASSERT_EQ(store_.entries.size(), 1u);
  EXPECT_EQ(store_.entries[0].id, saved->id);
}

TEST_F(ReadingListStoreTest, ListFileRoundTripAndLenientLoading) {
  auto saved = store_.save_article("https://a.example/", "A", "ex", "md", false);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const auto archive = *ReadingListStore::archive_dir();
  EXPECT_TRUE(fs::exists(archive / saved->html_file));
  EXPECT_EQ(ReadingListStore::archive_html_url(*saved),
            "file://" + (archive / saved->html_file).string());

  auto loaded = ReadingListStore::load();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].id, saved->id);
  EXPECT_EQ(loaded.entries[0].excerpt, "ex");
  const auto path = *persistence::data_file_path("reading_list.json");
  const std::string text = read_file(path);
  const char* keys[] = {"\"id\"", "\"url\"", "\"title\"", "\"domain\"", "\"excerpt\"",
                        "\"saved_ms\"", "\"read\"", "\"markdown_file\"", "\"html_file\""};
  for (std::size_t i = 1; i < std::size(keys); ++i) EXPECT_LT(text.find(keys[i - 1]), text.find(keys[i]));

  EXPECT_TRUE(loaded.remove(saved->id));
  EXPECT_FALSE(fs::exists(archive / saved->html_file));

  write_file(path, R"JSON({"entries": [{"id": "rl_1_1", "url": "u", "title": "t", "domain": "d",
      "excerpt": "", "saved_ms": 5, "extra": true}]})JSON");
  loaded = ReadingListStore::load();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_FALSE(loaded.entries[0].read);
  EXPECT_EQ(loaded.entries[0].markdown_file, "");
  EXPECT_EQ(loaded.entries[0].html_file, "");

  for (const char* bad : {R"JSON({"entries": [{"id": "rl_1_1", "url": "u", "title": "t", "domain": "d", "excerpt": ""}]})JSON",
                          R"JSON({"entries": [{"id": "rl_1_1", "url": "u", "title": "t", "domain": "d", "excerpt": "", "saved_ms": -1}]})JSON",
                          R"JSON({"entries": []} x)JSON", "not json"}) {
    write_file(path, bad);
    EXPECT_TRUE(ReadingListStore::load().entries.empty()) << bad;
  }
  write_file(path, "{}");
  EXPECT_TRUE(ReadingListStore::load().entries.empty());
}

// Copies that no entry names (their entry never reached the list: the process ended between
// writing them and saving the list) go when the list loads; every other file stays.
TEST_F(ReadingListStoreTest, CopiesNoEntryNamesGoWhenTheListLoads) {
  const auto archive = folder_ / "archive";
  fs::create_directories(archive);
  write_file(folder_ / "outside.html", "not in the archive");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    bool regular;  // a file; otherwise a link to outside.html
    bool recent;   // written just now
    bool stays;
  };
  const Case cases[] = {
      {"rl_1_1.md", true, false, true},          // the listed entry's copies
      {"rl_1_1.html", true, false, true},
      {"rl_1_1.json.tmp", true, false, true},    // its copy being written
      {"rl_2_2.md", true, false, false},         // of no entry
      {"rl_2_2.html", true, false, false},
      {"rl_3_3.json.tmp", true, false, false},   // left by a write that never finished
      {"rl_4_4.html", true, true, true},         // another instance may be saving it now
      {"rl_5_5.html", false, false, true},       // a link is nothing the store wrote
      {"notes.md", true, false, true},           // names the store never makes
      {"rl_6.md", true, false, true},
      {"rl_x_7.html", true, false, true},
      {"RL_8_8.md", true, false, true},
      {"rl_9_9.md.bak", true, false, true},
      {"rl_10_10.txt", true, false, true},
  };
  for (const Case& c : cases) {
    const auto path = archive / c.name;
    if (c.regular) {
      write_file(path, c.name);
      if (!c.recent) fs::last_write_time(path, old);
    } else {
      fs::create_symlink(folder_ / "outside.html", path);
    }
  }
  fs::create_directories(archive / "rl_11_11.md");
  fs::last_write_time(archive / "rl_11_11.md", old);

  ReadingListEntry listed;
  listed.id = "rl_1_1";
  listed.url = "https://a.example/";
  // An entry keeps the copies of its id even when the list lost their names.
  ReadingListEntry unnamed_copies;
  unnamed_copies.id = "rl_12_12";
  write_file(archive / "rl_12_12.md", "kept");
  fs::last_write_time(archive / "rl_12_12.md", old);
  store_.entries = {listed, unnamed_copies};
  EXPECT_EQ(store_.remove_unnamed_copies_in_dir(archive), 3u);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(archive / c.name)), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(archive / "rl_11_11.md"));
  EXPECT_TRUE(fs::exists(archive / "rl_12_12.md"));
  EXPECT_EQ(read_file(folder_ / "outside.html"), "not in the archive");
  EXPECT_EQ(store_.remove_unnamed_copies_in_dir(folder_ / "missing"), 0u);
}

// What a process that ended between writing an article's copies and saving the list leaves is
// gone at the next start; a list that is there but does not load removes nothing.
TEST_F(ReadingListStoreTest, LoadingTheListRemovesCopiesOfSavesThatNeverReachedIt) {
  user_dirs::ScopedHomeOverride home(folder_.path());
  auto kept = store_.save_article("https://kept.example/", "Kept", "", "kept", false);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  const auto archive = *ReadingListStore::archive_dir();
  auto lost = store_.save_article_in_dir(archive, "https://lost.example/", "Lost", "", "lost",
                                         false);
  ASSERT_TRUE(lost.has_value()) << lost.error();
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& file : {kept->markdown_file, kept->html_file, lost->markdown_file,
                           lost->html_file})
    fs::last_write_time(archive / file, old);

  const auto list = *persistence::data_file_path("reading_list.json");
  const std::string saved_list = read_file(list);
  for (const char* unusable : {"not json", "{\"entries\": 7}"}) {
    SCOPED_TRACE(unusable);
    write_file(list, unusable);
    EXPECT_TRUE(ReadingListStore::load().entries.empty());
    EXPECT_TRUE(fs::exists(archive / lost->html_file));
    EXPECT_TRUE(fs::exists(archive / kept->html_file));
  }
  fs::create_directory(list);
  EXPECT_TRUE(ReadingListStore::load().entries.empty());
  EXPECT_TRUE(fs::exists(archive / lost->html_file));
  fs::remove(list);
  write_file(list, saved_list);

  auto loaded = ReadingListStore::load();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_FALSE(fs::exists(archive / lost->markdown_file));
  EXPECT_FALSE(fs::exists(archive / lost->html_file));
  EXPECT_TRUE(fs::exists(archive / kept->markdown_file));
  EXPECT_TRUE(fs::exists(archive / kept->html_file));
}

// A process that ended during the first article ever saved left its copies and no list: the
// next start removes them too, under the same rules (a copy written lately may be another
// instance's first save under way).
TEST_F(ReadingListStoreTest, CopiesLeftBeforeTheFirstSaveOfTheListGo) {
  user_dirs::ScopedHomeOverride home(folder_.path());
  const auto archive = *ReadingListStore::archive_dir();
  auto first = store_.save_article_in_dir(archive, "https://first.example/", "First", "",
                                          "first", false);
  ASSERT_TRUE(first.has_value()) << first.error();
  write_file(archive / "notes.md", "the user's own");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& file : {first->markdown_file, first->html_file, std::string("notes.md")})
    fs::last_write_time(archive / file, old);
  auto underway = store_.save_article_in_dir(archive, "https://underway.example/",
                                                         "Underway", "", "underway", false);
  ASSERT_TRUE(underway.has_value()) << underway.error();
  ASSERT_FALSE(fs::exists(*persistence::data_file_path("reading_list.json")));

  EXPECT_TRUE(ReadingListStore::load().entries.empty());
  EXPECT_FALSE(fs::exists(archive / first->markdown_file));
  EXPECT_FALSE(fs::exists(archive / first->html_file));
  EXPECT_TRUE(fs::exists(archive / underway->markdown_file));
  EXPECT_TRUE(fs::exists(archive / underway->html_file));
  EXPECT_EQ(read_file(archive / "notes.md"), "the user's own");

  // A damaged list went aside: the copies it names stay for the user to bring back with it,
  // also at the starts after, when no list is there.
  const auto list = *persistence::data_file_path("reading_list.json");
  write_file(list, "damaged");
  for (const auto& file : {underway->markdown_file, underway->html_file})
    fs::last_write_time(archive / file, old);
  for (int start = 0; start < 2; ++start) {
    EXPECT_TRUE(ReadingListStore::load().entries.empty());
    EXPECT_FALSE(fs::exists(list));
    EXPECT_TRUE(fs::exists(archive / underway->html_file));
  }
  (void)persistence::take_store_file_notices();
}

}  // namespace
}  // namespace orbitnest::reading_list
