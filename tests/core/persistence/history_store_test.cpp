/*
 * Covers the browsing history: one record per address with a visit count and the time of the last
 * visit. record_visit does most of the work, as it trims and filters the address, updates or adds
 * the record, sorts by time with the newest first and cuts the list to 1500. Loading does neither
 * the sorting nor the cutting, so a long or unsorted file stays as it is until the next visit.
 */
#include "core/persistence/history_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/state/clock.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

// Stands both for a count that can't grow any further and for a time later than the clock will
// show.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(HistoryStoreTest, VisitsAreCountedOncePerTrimmedAddress) {
  HistoryStore history;
  const auto before = state::now_unix_ms();
  // With a blank title a new record takes its address as title. On a later visit a blank title
  // leaves the stored one alone.
  history.record_visit("  https://a.example/  ", "  ");
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].url, "https://a.example/");
  EXPECT_EQ(history.entries[0].title, "https://a.example/");
  EXPECT_EQ(history.entries[0].visit_count, 1u);
  EXPECT_GE(history.entries[0].last_visited_ms, before);

  history.record_visit("\thttps://a.example/", " ");
  EXPECT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].visit_count, 2u);
  EXPECT_EQ(history.entries[0].title, "https://a.example/") << "a blank title keeps the old one";
  history.record_visit("https://a.example/", " Page ");
  EXPECT_EQ(history.entries[0].title, "Page");

  history.record_visit("https://A.example/", "");
  EXPECT_EQ(history.entries.size(), 2u) << "letter case counts";
  // Blank and internal addresses are dropped without any answer, so the unchanged size is the sign
  // of a refusal.
  for (const char* refused : {"", "   ", "about:blank", "ob://newtab", "data:text/html,x"}) {
    history.record_visit(refused, "t");
    EXPECT_EQ(history.entries.size(), 2u) << refused;
  }
}

TEST(HistoryStoreTest, TimeNeverGoesBackAndCountNeverWraps) {
  HistoryStore history;
  history.entries = {{"https://future.example/", "F", kMax, kMax}};
  // One more visit would wrap the count to 0 and set the time back to now. The count stays at its
  // maximum and the later of the two times is kept.
  history.record_visit("https://future.example/", "");
  EXPECT_EQ(history.entries[0].visit_count, kMax);
  EXPECT_EQ(history.entries[0].last_visited_ms, kMax);
}

TEST(HistoryStoreTest, NewestFirstAndCappedAt1500) {
  HistoryStore history;
  for (std::uint64_t i = 0; i < 1500; ++i)
    history.entries.push_back({"https://old" + std::to_string(i) + ".example/", "t", 1, 1500 - i});
  history.record_visit("https://new.example/", "New");
  ASSERT_EQ(history.entries.size(), 1500u);
  EXPECT_EQ(history.entries.front().url, "https://new.example/");
  EXPECT_EQ(history.entries.back().url, "https://old1498.example/");

  // The sort is stable: records with equal times keep their order.
  HistoryStore same;
  // x lies in the future and so stays ahead of the new visit. y and z share time 5 and keep the
  // order they were given in.
  same.entries = {{"https://y.example/", "y", 1, 5}, {"https://x.example/", "x", 1, kMax}, {"https://z.example/", "z", 1, 5}};
  same.record_visit("https://new.example/", "");
  std::vector<std::string> order;
  for (const auto& e : same.entries) order.push_back(e.url);
  EXPECT_EQ(order, (std::vector<std::string>{"https://x.example/", "https://new.example/", "https://y.example/",
                                             "https://z.example/"}));
}

TEST(HistoryStoreTest, TooLongFileLoadsWholeAndIsCutOnTheNextVisit) {
  TempDir dir;
  std::string text = R"({"entries": [)";
  // The times rise with the index, so file order is the reverse of the order that a visit
  // produces.
  for (int i = 0; i < 2000; ++i)
    text += (i ? "," : "") + std::string(R"({"url": "https://e)") + std::to_string(i) +
            R"(.example/", "title": "t", "visit_count": 1, "last_visited_ms": )" + std::to_string(i) + "}";
  text += "]}";
  write_file(dir / "history.json", text);
  auto history = HistoryStore::load_from(dir / "history.json");
  ASSERT_EQ(history.entries.size(), 2000u);
  EXPECT_EQ(history.entries[0].url, "https://e0.example/") << "file order, not sorted";
  history.record_visit("https://new.example/", "");
  // The new page and the 1499 latest old ones remain, which are e1999 down to e501.
  ASSERT_EQ(history.entries.size(), 1500u);
  EXPECT_EQ(history.entries[0].url, "https://new.example/");
  EXPECT_EQ(history.entries[1].url, "https://e1999.example/");
}

TEST(HistoryStoreTest, TitleUpdatesRemovalAndClear) {
  HistoryStore history;
  history.record_visit("https://a.example/", "A");
  // Updating the title of an unknown address must not add a record, as the size check below
  // confirms.
  history.update_title("https://missing.example/", "X");
  history.update_title(" https://a.example/ ", "  ");
  EXPECT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].title, "A");
  history.update_title(" https://a.example/ ", " B ");
  EXPECT_EQ(history.entries[0].title, "B");

  // A file or a direct change can hold an address twice; one remove_url call takes out both
  // copies.
  history.entries.push_back(history.entries[0]);
  EXPECT_TRUE(history.remove_url(" https://a.example/"));
  EXPECT_TRUE(history.entries.empty());
  EXPECT_FALSE(history.remove_url("https://a.example/"));
  history.record_visit("https://b.example/", "");
  history.clear();
  EXPECT_TRUE(history.entries.empty());
}

TEST(HistoryStoreFileTest, ExactFileAndStrictReading) {
  TempDir home;
  // Sends the application data folder into the temporary one while it lives, so that save() and
  // load() can be tested without touching the real history.
  user_dirs::ScopedHomeOverride override(home.path());
  HistoryStore history;
  history.entries = {{"https://a.example/", "Ä \"q\"", 3, 1700000000000}};
  ASSERT_TRUE(history.save());
  const auto path = *user_dirs::app_data_dir() / "orbitnest" / "history.json";
  EXPECT_EQ(read_file(path),
            "{\n  \"entries\": [\n    {\n      \"url\": \"https://a.example/\",\n      \"title\": \"Ä \\\"q\\\"\",\n"
            "      \"visit_count\": 3,\n      \"last_visited_ms\": 1700000000000\n    }\n  ]\n}");
  EXPECT_EQ(HistoryStore::load().entries, history.entries);
  // Saving an empty store replaces the earlier file; it does not skip the write.
  ASSERT_TRUE(HistoryStore{}.save());
  EXPECT_EQ(read_file(path), "{\n  \"entries\": []\n}");

  // The counts and times have to be non-negative integers: 1.5, "1" and -1 each make the whole
  // file load as empty.
  const std::pair<const char*, std::size_t> cases[] = {
      {"{}", 0},
      {R"({"entries": [{"url": "u", "title": "t", "visit_count": 1, "last_visited_ms": 2, "x": 1}], "y": []})", 1},
      {R"({"entries": [{"url": "u", "title": "t", "last_visited_ms": 2}]})", 0},
      {R"({"entries": [{"url": "u", "title": "t", "visit_count": 1, "last_visited_ms": 1.5}]})", 0},
      {R"({"entries": [{"url": "u", "title": "t", "visit_count": "1", "last_visited_ms": 2}]})", 0},
      {R"({"entries": [{"url": "u", "title": "t", "visit_count": -1, "last_visited_ms": 2}]})", 0},
  };
  for (const auto& [text, count] : cases) {
    // The file is written afresh for each case, because a load that finds damage moves it aside.
    write_file(path, text);
    EXPECT_EQ(HistoryStore::load().entries.size(), count) << text;
  }
}

}  // namespace
}  // namespace orbitnest::persistence
