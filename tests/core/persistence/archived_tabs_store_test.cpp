/*
 * Exercises the archived tabs list in memory and on disk. archive() trims its texts, gives the
 * record an id and puts it at the front, so entries runs newest first, and later calls find a
 * record by that id. The last test pins the exact text of a saved file and then feeds load_from
 * small hand-written ones.
 */
#include "core/persistence/archived_tabs_store.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

// archive() answers with the new id, or with nothing for a blank address or about:blank. A blank
// title falls back to the trimmed address.
TEST(ArchivedTabsStoreTest, IdsAreOneMoreThanTheLargest) {
  ArchivedTabsStore archive;
  EXPECT_EQ(archive.archive(1, " Personal ", " https://a.example/ ", " "), 1u);
  EXPECT_EQ(archive.archive(1, "Personal", "https://b.example/", "B"), 2u);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].url, "https://b.example/");
  const ArchivedTabEntry& a = archive.entries[1];
  EXPECT_EQ(a.space_name, "Personal");
  EXPECT_EQ(a.url, "https://a.example/");
  EXPECT_EQ(a.title, "https://a.example/");
  EXPECT_GT(a.archived_ms, 0u);

  EXPECT_TRUE(archive.remove_by_id(2));
  // The id comes from the entries still present: with 2 removed the largest is 1, so 2 is handed
  // out again.
  EXPECT_EQ(archive.archive(1, "", "https://c.example/", "C"), 2u) << "the largest id is reused after deletion";
  EXPECT_EQ(archive.entries[0].space_name, "");
  EXPECT_FALSE(archive.archive(1, "P", "about:blank", "x"));
  EXPECT_FALSE(archive.archive(1, "P", "  ", "x"));
}

TEST(ArchivedTabsStoreTest, OneRecordPerSpaceAndAddress) {
  ArchivedTabsStore archive;
  archive.archive(1, "P", "https://a.example/", "A");
  archive.archive(1, "P", "https://b.example/", "B");
  // Trimming comes before the comparison, so this matches the first record, which gives way to a
  // new one with id 3 at the front.
  EXPECT_EQ(archive.archive(1, "P", "  https://a.example/", "A2"), 3u);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].title, "A2");
  archive.archive(2, "W", "https://a.example/", "A");
  EXPECT_EQ(archive.entries.size(), 3u) << "another space keeps its own record";
}

TEST(ArchivedTabsStoreTest, CappedAt500) {
  ArchivedTabsStore archive;
  // Filled from id 500 down to 1, newest first. The new tab gets 501 and id 1 falls off the back,
  // which leaves id 2 last.
  for (std::uint64_t i = 500; i >= 1; --i)
    archive.entries.push_back({i, 1, "P", "https://e" + std::to_string(i) + ".example/", "t", i});
  EXPECT_EQ(archive.archive(1, "P", "https://new.example/", "N"), 501u);
  ASSERT_EQ(archive.entries.size(), 500u);
  EXPECT_EQ(archive.entries.front().id, 501u);
  EXPECT_EQ(archive.entries.back().id, 2u);
}

TEST(ArchivedTabsStoreTest, TakeRemoveAndClear) {
  ArchivedTabsStore archive;
  archive.archive(1, "P", "https://a.example/", "A");
  archive.archive(1, "P", "https://b.example/", "B");
  EXPECT_FALSE(archive.take_by_id(9));
  EXPECT_FALSE(archive.remove_by_id(9));
  // Taking hands the record over and removes it in one step.
  const auto taken = archive.take_by_id(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->url, "https://a.example/");
  EXPECT_EQ(archive.entries.size(), 1u);
  archive.clear();
  EXPECT_TRUE(archive.entries.empty());
}

TEST(ArchivedTabsStoreFileTest, ExactFileAndStrictReading) {
  TempDir dir;
  ArchivedTabsStore archive;
  archive.entries = {{7, 2, "Work", "https://a.example/", "A", 99}};
  ASSERT_TRUE(archive.save_to(dir / "archived_tabs.json"));
  EXPECT_EQ(read_file(dir / "archived_tabs.json"),
            "{\n  \"entries\": [\n    {\n      \"id\": 7,\n      \"space_id\": 2,\n      \"space_name\": \"Work\",\n"
            "      \"url\": \"https://a.example/\",\n      \"title\": \"A\",\n      \"archived_ms\": 99\n    }\n  ]\n}");
  EXPECT_EQ(ArchivedTabsStore::load_from(dir / "archived_tabs.json").entries, archive.entries);

  // Extra keys are ignored at both levels, but a missing archived_ms or an id written as text
  // costs the whole list.
  const std::pair<const char*, std::size_t> cases[] = {
      {"{}", 0},
      {R"({"entries": [{"id": 1, "space_id": 1, "space_name": "", "url": "u", "title": "t", "archived_ms": 1, "x": 0}], "y": 1})", 1},
      {R"({"entries": [{"id": 1, "space_id": 1, "space_name": "", "url": "u", "title": "t"}]})", 0},
      {R"({"entries": [{"id": "1", "space_id": 1, "space_name": "", "url": "u", "title": "t", "archived_ms": 1}]})", 0},
  };
  for (const auto& [text, count] : cases) {
    write_file(dir / "a.json", text);
    EXPECT_EQ(ArchivedTabsStore::load_from(dir / "a.json").entries.size(), count) << text;
  }
}

}  // namespace
}  // namespace orbitnest::persistence
