/*
 * Checks that a new entry gets an id which no other entry in its store holds. The first test calls
 * the shared id function directly; the second goes through four stores that build ids from a
 * prefix, the time in milliseconds and a count. Each of those is filled beforehand so that the id
 * it would try first is already taken, which forces it on to the next count.
 */
#include "core/persistence/entry_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/monitor/page_monitor_store.h"
#include "core/power/boost_store.h"
#include "core/reading_list/reading_list_store.h"
#include "core/state/clock.h"
#include "core/vault/vault_store.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::persistence {
namespace {

// The smallest element the function can work on: an id is all it needs.
struct Entry {
  std::string id;
};

// The count starts at the number of entries plus one, not at the first gap: three entries give
// x_7_4 although x_7_1 is free too.
TEST(EntryIds, CountOnPastIdsInUse) {
  EXPECT_EQ(unused_entry_id("x_", 7, std::vector<Entry>{}), "x_7_1");
  EXPECT_EQ(unused_entry_id("x_", 7, std::vector<Entry>{{"x_7_1"}}), "x_7_2");
  EXPECT_EQ(unused_entry_id("x_", 7, std::vector<Entry>{{"x_7_2"}, {"x_7_3"}, {"x_7_5"}}), "x_7_4");
}

// Each store's new entry, made while the id its count gives is already held: with entries
// removed in between, or two made within one millisecond, the text would repeat. The store
// holds ids "{prefix}{ms}_{count + 1}" for every millisecond of the next few seconds, so the
// collision happens whenever the new entry is made.
TEST(EntryIds, NoStoreHandsOutAnIdInUse) {
  // One held id per millisecond covers about five seconds from the start of the fill. The new
  // entry has to be made within that time for the collision to occur.
  constexpr std::size_t kHeld = 5000;
  const auto taken_ids = [](std::string_view prefix) {
    std::vector<std::string> ids;
    const std::uint64_t start = state::now_unix_ms();
    for (std::size_t i = 0; i < kHeld; ++i)
      ids.push_back(std::string(prefix) + std::to_string(start + i) + "_" + std::to_string(kHeld + 1));
    return ids;
  };
  struct Case {
    const char* name;
    // Fills a store with the ids, adds one entry, and answers every id the store then holds.
    std::function<std::vector<std::string>(const std::vector<std::string>&)> add_one;
    const char* prefix;
  };
  // Only the reading list writes here, for the saved article. It is declared ahead of the cases
  // because that lambda captures it by reference.
  testing::TempDir archive;
  const Case cases[] = {
      {"reading list",
       [&](const std::vector<std::string>& held) {
         reading_list::ReadingListStore store;
         for (const auto& id : held) store.entries.push_back({.id = id, .url = "https://" + id + ".example/"});
         EXPECT_TRUE(store.save_article_in_dir(archive.path(), "https://new.example/", "New", "", "# New", false));
         std::vector<std::string> ids;
         for (const auto& entry : store.entries) ids.push_back(entry.id);
         return ids;
       },
       "rl_"},
      {"page monitors",
       [](const std::vector<std::string>& held) {
         monitor::PageMonitorStore store;
         for (const auto& id : held) store.entries.push_back({.id = id, .url = "https://" + id + ".example/"});
         EXPECT_TRUE(store.add_or_update("https://new.example/", "New", "text"));
         std::vector<std::string> ids;
         for (const auto& entry : store.entries) ids.push_back(entry.id);
         return ids;
       },
       "mon_"},
      {"boosts",
       [](const std::vector<std::string>& held) {
         power::BoostStore store;
         for (const auto& id : held) store.entries.push_back({.id = id, .name = id, .domain_pattern = "a.example"});
         EXPECT_TRUE(store.add("New", "new.example", "body{}", ""));
         std::vector<std::string> ids;
         for (const auto& entry : store.entries) ids.push_back(entry.id);
         return ids;
       },
       "boost_"},
      {"vault",
       [](const std::vector<std::string>& held) {
         vault::VaultStore store;
         for (const auto& id : held) store.entries.push_back({.id = id, .domain = id + ".example", .username = "u"});
         const vault::MasterKey key{};
         const auto added = store.add_or_update(key, "new.example", "me", "secret");
         // Both layers have to hold: the call itself succeeded, and the bool it carries is true.
         EXPECT_TRUE(added.has_value() && *added);
         std::vector<std::string> ids;
         for (const auto& entry : store.entries) ids.push_back(entry.id);
         return ids;
       },
       "pw_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ids = c.add_one(taken_ids(c.prefix));
    ASSERT_EQ(ids.size(), kHeld + 1);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "an id repeats";
    // The new entry stands first in each of these stores, so front() is the id under test.
    EXPECT_TRUE(ids.front().starts_with(c.prefix)) << ids.front();
    // 5001 is taken, so the id has to end in 5002. This also shows that the collision took place:
    // a millisecond outside the held range would have given 5001.
    EXPECT_TRUE(ids.front().ends_with("_" + std::to_string(kHeld + 2))) << ids.front();
  }
}

}  // namespace
}  // namespace orbitnest::persistence
