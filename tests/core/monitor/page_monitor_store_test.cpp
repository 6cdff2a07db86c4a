/*
 * Exercises PageMonitorStore, a list of watched pages, through adding, checking, removing, saving
 * and loading. add_or_update finds a page by its trimmed address and sets a baseline, while
 * apply_check_result finds it by id and compares the given hash with the stored one. Hash, title,
 * excerpt and summary carry over from call to call, so the order of calls within a test matters.
 */
#include "core/monitor/page_monitor_store.h"

#include <gtest/gtest.h>

#include "core/monitor/page_snapshot.h"
#include "core/persistence/store_file.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::monitor {
namespace {

TEST(PageMonitorStoreTest, AddingCreatesOrRebaselines) {
  PageMonitorStore store;
  EXPECT_EQ(store.add_or_update("  ", "T", "x"), std::nullopt);
  // The address is trimmed before it is stored, and a blank title is replaced by the address.
  const auto first = store.add_or_update("  https://a.example/  ", "  ", "one two");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->starts_with("mon_"));
  EXPECT_TRUE(first->ends_with("_1"));
  // This refers to a slot in the list, not to a page. The next add puts its entry in front, so the
  // reference must not be used after that.
  const PageMonitorEntry& entry = store.entries[0];
  EXPECT_EQ(entry.url, "https://a.example/");
  EXPECT_EQ(entry.title, "https://a.example/");
  EXPECT_EQ(entry.last_hash, compute_text_hash("one two"));
  EXPECT_EQ(entry.last_excerpt, "one two");
  EXPECT_FALSE(entry.changed);
  EXPECT_EQ(entry.change_summary, "Baseline captured");
  EXPECT_EQ(entry.interval_minutes, 60);
  EXPECT_GT(entry.last_checked_ms, 0u);

  const auto second = store.add_or_update("https://b.example/", "B", "b");
  EXPECT_TRUE(second->ends_with("_2"));
  EXPECT_EQ(store.entries[0].id, *second);
  EXPECT_NE(store.add_or_update("https://A.example/", "", "x"), first) << "addresses compare exactly";

  // Marks the page as changed first, so that the add below has something to reset.
  ASSERT_TRUE(store.apply_check_result(*first, "", "changed text", compute_text_hash("changed text")));
  // Adding a known address keeps the id, the title and the place at the end of the list, and takes
  // over only the new text as baseline. The changed mark is cleared and the summary emptied;
  // "Baseline captured" is for new entries.
  EXPECT_EQ(store.add_or_update("https://a.example/", "New title", "again"), first);
  const auto& refreshed = store.entries.back();
  EXPECT_EQ(refreshed.id, *first);
  EXPECT_EQ(refreshed.title, "https://a.example/");
  EXPECT_FALSE(refreshed.changed);
  EXPECT_EQ(refreshed.change_summary, "");
  EXPECT_EQ(refreshed.last_excerpt, "again");
}

TEST(PageMonitorStoreTest, ChecksCompareHashes) {
  PageMonitorStore store;
  const std::string id = *store.add_or_update("https://a.example/", "A", "a b c");
  // An unknown id gives false, just as an unchanged page does, so the return value alone can't
  // tell the two apart.
  EXPECT_FALSE(store.apply_check_result("mon_missing", "T", "x", "h"));

  EXPECT_TRUE(store.apply_check_result(id, "  Fresh  ", "a b c d e d", compute_text_hash("a b c d e d")));
  EXPECT_TRUE(store.entries[0].changed);
  EXPECT_EQ(store.entries[0].title, "Fresh");
  EXPECT_EQ(store.entries[0].change_summary, "New terms: d e d");
  EXPECT_EQ(store.entries[0].last_excerpt, "a b c d e d");

  // The previous check stored its hash, so the same text now counts as unchanged. A blank title
  // leaves the stored one alone.
  EXPECT_FALSE(store.apply_check_result(id, " ", "a b c d e d", compute_text_hash("a b c d e d")));
  EXPECT_TRUE(store.entries[0].changed) << "an unchanged check keeps the mark";
  EXPECT_EQ(store.entries[0].change_summary, "No change detected");
  EXPECT_EQ(store.entries[0].title, "Fresh");

  // 3000 two-byte letters make 6000 bytes. The excerpt keeps 2000 of them, hence the 4000 bytes
  // expected below.
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += "\xC3\xA9";
  EXPECT_TRUE(store.apply_check_result(id, "", long_text, compute_text_hash(long_text)));
  EXPECT_EQ(store.entries[0].last_excerpt.size(), 4000u) << "2,000 characters, not bytes";

  EXPECT_TRUE(store.remove(id));
  EXPECT_FALSE(store.remove(id));
}

TEST(PageMonitorStoreTest, FileRoundTripAndLenientLoading) {
  PageMonitorStore store;
  store.add_or_update("https://a.example/", "A", "text");
  ASSERT_TRUE(store.save().has_value());
  const auto loaded = PageMonitorStore::load();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].last_hash, store.entries[0].last_hash);
  EXPECT_EQ(loaded.entries[0].change_summary, "Baseline captured");

  const auto path = *persistence::data_file_path("monitors.json");
  // The entry lacks changed, change_summary and interval_minutes, which are optional and get the
  // defaults checked below.
  testing::write_file(path, R"JSON({"entries": [{"id": "mon_1_1", "url": "u", "title": "t",
      "last_checked_ms": 1, "last_hash": "h", "last_excerpt": "e"}]})JSON");
  const auto defaults = PageMonitorStore::load();
  ASSERT_EQ(defaults.entries.size(), 1u);
  EXPECT_FALSE(defaults.entries[0].changed);
  EXPECT_EQ(defaults.entries[0].change_summary, "");
  EXPECT_EQ(defaults.entries[0].interval_minutes, 60);

  // Each row breaks one thing: a missing last_hash, an interval one above the 16-bit maximum of
  // 65535, and a string where a boolean belongs. Loading reports no error but gives an empty list.
  for (const char* bad : {
           R"JSON({"entries": [{"id": "mon_1_1", "url": "u", "title": "t", "last_checked_ms": 1, "last_excerpt": "e"}]})JSON",
           R"JSON({"entries": [{"id": "mon_1_1", "url": "u", "title": "t", "last_checked_ms": 1, "last_hash": "h", "last_excerpt": "e", "interval_minutes": 65536}]})JSON",
           R"JSON({"entries": [{"id": "mon_1_1", "url": "u", "title": "t", "last_checked_ms": 1, "last_hash": "h", "last_excerpt": "e", "changed": "yes"}]})JSON",
       }) {
    testing::write_file(path, bad);
    EXPECT_TRUE(PageMonitorStore::load().entries.empty()) << bad;
  }
}

// Saved hashes are compared with freshly computed ones, so a different algorithm or hex casing
// would make pages already on disk look changed at their next check.
TEST(PageMonitorStoreTest, HashIsSha256OfTheText) {
  EXPECT_EQ(compute_text_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(compute_text_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace orbitnest::monitor
