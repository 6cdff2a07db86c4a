/*
 * Takes browser stores through the path that a session follows: to_session_snapshot, saving,
 * loading and from_session_snapshot. It checks the exact text of the file, what is kept or left
 * out, which files are refused, and how questionable values are repaired. Spaces and groups keep
 * their saved ids where those are valid, while tabs get new ones from the process-wide counter.
 * Restoring can raise that counter, so the fixture resets it before each test.
 */
#include "core/state/session_snapshot.h"

#include <gtest/gtest.h>

#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::state {
namespace {

using orbitnest::testing::read_file;
using orbitnest::testing::TempDir;
using orbitnest::testing::write_file;

class SessionSnapshotTest : public ::testing::Test {
 protected:
  // Exact ids such as 102 and 501 are expected below, and a restore in an earlier test would
  // otherwise have moved the counter.
  void SetUp() override { NEXT_GLOBAL_TAB_ID = kFirstGlobalId; }

  // Goes through a real file, so that reading and parsing are tested together. Each call
  // overwrites the file of the one before.
  std::optional<SessionSnapshot> load_text(std::string_view text) {
    write_file(dir / "session.json", text);
    return SessionSnapshot::load_from(dir / "session.json");
  }
  // ASSERT cannot be used in a function that returns a value. A failed load is therefore reported
  // by EXPECT, and an empty snapshot lets the function finish.
  BrowserStore restore_text(std::string_view text) {
    auto snapshot = load_text(text);
    EXPECT_TRUE(snapshot) << text;
    return BrowserStore::from_session_snapshot(snapshot.value_or(SessionSnapshot{}));
  }
  // Lists addresses in the order of the space, because the ids of restored tabs are new. The space
  // must exist and each of its ids must have a record.
  std::vector<std::string> urls_of(const BrowserStore& store, std::uint64_t space_id) {
    std::vector<std::string> urls;
    for (auto id : store.space(space_id)->tab_ids) urls.push_back(store.tab(id)->url);
    return urls;
  }

  TempDir dir;
};

TEST_F(SessionSnapshotTest, FileIsWrittenInRecordOrderWithNulls) {
  BrowserStore store;
  // One space is enough to show the format and keeps the expected text short.
  store.spaces.resize(1);
  const auto a = store.create_tab(1, "https://a.example/", true);
  store.create_tab(1, "about:blank", false);
  // The inner call runs first and makes an empty group. Its id is 102 because the two tabs took
  // 100 and 101.
  store.assign_tab_to_group(a, store.create_tab_group(1, "G", 0x10, {}));
  store.sidebar_open = true;
  ASSERT_TRUE(store.to_session_snapshot().save_to(dir / "session.json"));
  // The comparison is exact, so the order of keys, the indent and the missing line break at the
  // end are all part of the format. Colours are written as decimal numbers: 0x10 is 16 and
  // 0xF2A477 is 15901815. The active tab is stored by position, since its id will not survive a
  // restore.
  EXPECT_EQ(read_file(dir / "session.json"), R"({
  "spaces": [
    {
      "id": 1,
      "name": "Personal",
      "tabs": [
        {
          "url": "https://a.example/",
          "title": "https://a.example/",
          "pinned": false,
          "group_id": 102
        },
        {
          "url": "ob://newtab",
          "title": "New Tab",
          "pinned": false,
          "group_id": null
        }
      ],
      "active_tab_index": 0,
      "isolated": false,
      "tab_groups": [
        {
          "id": 102,
          "name": "G",
          "color_hex": 16,
          "collapsed": false
        }
      ],
      "accent_hex": 15901815,
      "icon_symbol": "person.fill",
      "shield_enabled": null,
      "user_agent_override": ""
    }
  ],
  "active_space_id": 1,
  "sidebar_open": true,
  "bookmarks_bar_open": false
})");
}

// Sets values that differ from the defaults, so that a field lost on the way would show up as its
// default.
TEST_F(SessionSnapshotTest, RoundTripKeepsTheLayoutWithNewTabIds) {
  BrowserStore store;
  const auto pinned = store.create_tab_with_pin(2, "https://p.example/", "Pinned", true, false);
  const auto a = store.create_tab_with_pin(2, "https://a.example/", "A", false, true);
  store.create_tab(2, "https://b.example/", false);
  const auto group = store.create_tab_group(2, "Reading", 0x123456, {a});
  store.toggle_tab_group_collapsed(*group);
  store.customize_space(2, 0xABCDEF, "star", ShieldChoice::Off, "UA/1");
  store.toggle_space_isolated(2);
  // Set by hand after the space becomes isolated, so that the value to look for is known.
  store.space_mut(2)->storage_key = "3f9a0c";
  store.create_space("Extra");
  // The active space must not be the first one, because that is also the fallback for an unknown
  // id.
  store.switch_space(2);
  store.bookmarks_bar_open = true;
  // Changed to show that zoom is not saved: the restored tab is back at 100.
  store.tab_mut(a)->zoom_percent = 150;
  store.open_split_view(pinned);

  ASSERT_TRUE(store.to_session_snapshot().save_to(dir / "session.json"));
  const auto restored = BrowserStore::from_session_snapshot(*SessionSnapshot::load_from(dir / "session.json"));

  ASSERT_EQ(restored.spaces.size(), 4u);
  EXPECT_EQ(restored.active_space_id, 2u);
  EXPECT_TRUE(restored.bookmarks_bar_open);
  EXPECT_FALSE(restored.sidebar_open);
  const Space& space = *restored.space(2);
  EXPECT_EQ(space.accent_color, 0xABCDEFu);
  EXPECT_EQ(space.icon_symbol, "star");
  EXPECT_EQ(space.shield_enabled, false);
  EXPECT_EQ(space.user_agent_override, "UA/1");
  EXPECT_TRUE(space.isolated);
  EXPECT_EQ(space.storage_key, "3f9a0c") << "an isolated space keeps its own profile";
  EXPECT_EQ(restored.space(1)->storage_key, "");
  EXPECT_FALSE(space.split_tab_id) << "split view is not saved";
  ASSERT_EQ(space.tab_groups.size(), 1u);
  EXPECT_EQ(space.tab_groups[0].id, *group);
  EXPECT_TRUE(space.tab_groups[0].collapsed);
  EXPECT_EQ(urls_of(restored, 2), (std::vector<std::string>{"https://p.example/", "https://a.example/", "https://b.example/"}));
  // Found by its position, second after the pinned tab, because the old id no longer leads to it.
  const TabMeta& restored_a = *restored.tab(space.tab_ids[1]);
  EXPECT_EQ(space.active_tab_id, restored_a.id);
  EXPECT_NE(restored_a.id, a);
  EXPECT_EQ(restored_a.group_id, group);
  EXPECT_EQ(restored_a.title, "A");
  // A restored tab starts idle with progress 0, unlike a newly created one, which starts as
  // loading at 12.
  EXPECT_FALSE(restored_a.loading);
  EXPECT_EQ(restored_a.load_progress, 0);
  EXPECT_EQ(restored_a.zoom_percent, 100);
  EXPECT_TRUE(restored.tab(space.tab_ids[0])->pinned);
  EXPECT_TRUE(restored.mru_tab_ids.empty() && restored.closed_tabs.empty());
}

// One bad entry makes the whole file unusable. The texts lack the active space, a space name, a
// tab title and a group colour, then give a negative id and a colour of 2^32, one more than 32
// bits can hold. In the last one sidebar_open is null, which is not the same as leaving the key
// out.
TEST_F(SessionSnapshotTest, MissingKeysAndUnusableFiles) {
  const char* unusable[] = {
      R"({"spaces": []})",
      R"({"spaces": [{"id": 1}], "active_space_id": 1})",
      R"({"spaces": [{"id": 1, "name": "a", "tabs": [{"url": "x"}]}], "active_space_id": 1})",
      R"({"spaces": [{"id": 1, "name": "a", "tab_groups": [{"id": 5, "name": "g"}]}], "active_space_id": 1})",
      R"({"spaces": [{"id": -1, "name": "a"}], "active_space_id": 1})",
      R"({"spaces": [{"id": 1, "name": "a", "accent_hex": 4294967296}], "active_space_id": 1})",
      R"({"spaces": [], "active_space_id": 1, "sidebar_open": null})",
  };
  for (const char* text : unusable) EXPECT_FALSE(load_text(text)) << text;

  const auto defaults = load_text(R"({"spaces": [], "active_space_id": 7})");
  ASSERT_TRUE(defaults);
  // A missing key opens the sidebar, although a new store starts with it closed.
  EXPECT_TRUE(defaults->sidebar_open);
  EXPECT_FALSE(defaults->bookmarks_bar_open);
  // An empty list of spaces loads without error, and it is the restore that falls back to the
  // default spaces. The saved active id 7 then plays no part.
  const auto empty = BrowserStore::from_session_snapshot(*defaults);
  EXPECT_EQ(empty.spaces.size(), 3u) << "no saved spaces gives a new store";
  EXPECT_EQ(empty.spaces[1].name, "Work");
}

// The pinned tab B moves to the front, while A and C keep their order. C is marked as active and
// must still be so afterwards.
TEST_F(SessionSnapshotTest, RestoreOrdersPinnedFirstAndKeepsTheMarkedTab) {
  const auto store = restore_text(R"({"spaces": [{"id": 4, "name": "s", "active_tab_index": 2, "tabs": [
      {"url": "https://a.example/", "title": "A"}, {"url": "https://b.example/", "title": "B", "pinned": true},
      {"url": "https://c.example/", "title": "C"}]}], "active_space_id": 4})");
  EXPECT_EQ(urls_of(store, 4), (std::vector<std::string>{"https://b.example/", "https://a.example/", "https://c.example/"}));
  EXPECT_EQ(store.tab(*store.space(4)->active_tab_id)->url, "https://c.example/");

  // Index 9 is past the two tabs, so the first one becomes active.
  const auto past_end = restore_text(R"({"spaces": [{"id": 4, "name": "s", "active_tab_index": 9, "tabs": [
      {"url": "https://a.example/", "title": "A"}, {"url": "https://b.example/", "title": "B"}]}], "active_space_id": 77})");
  EXPECT_EQ(past_end.tab(*past_end.space(4)->active_tab_id)->url, "https://a.example/");
  EXPECT_EQ(past_end.active_space_id, 4u) << "an unknown active space falls back to the first";
}

// A space without a saved icon gets one from its trimmed name, in any case, but only if the whole
// name matches: "work notes" gets the folder. A blank name is replaced by the position counted
// from 1, so the second space becomes "Space 2". A colour of 0 is replaced by the default. Tab
// titles are trimmed, but group names are not.
TEST_F(SessionSnapshotTest, NamesIconsColoursAndNewTabTitles) {
  const auto store = restore_text(R"({"spaces": [
      {"id": 4, "name": "  work  "}, {"id": 5, "name": "   "}, {"id": 6, "name": "RESEARCH"},
      {"id": 7, "name": "work notes", "accent_hex": 0, "tab_groups": [{"id": 8, "name": " g ", "color_hex": 0}],
       "tabs": [{"url": "about:blank", "title": "New Tab | orbitnest"}, {"url": "https://x.example/", "title": " keep ", "group_id": 8},
                {"url": "https://y.example/", "title": "Y", "pinned": true, "group_id": 8},
                {"url": "https://z.example/", "title": "Z", "group_id": 99}]}],
      "active_space_id": 4})");
  EXPECT_EQ(store.space(4)->name, "work");
  EXPECT_EQ(store.space(4)->icon_symbol, "briefcase.fill");
  EXPECT_EQ(store.space(5)->name, "Space 2");
  EXPECT_EQ(store.space(5)->icon_symbol, "folder.fill");
  EXPECT_EQ(store.space(6)->icon_symbol, "book.closed.fill");
  const Space& seventh = *store.space(7);
  EXPECT_EQ(seventh.icon_symbol, "folder.fill");
  EXPECT_EQ(seventh.accent_color, 0xF2A477u);
  EXPECT_EQ(seventh.tab_groups[0].color, 0x60A5FAu);
  EXPECT_EQ(seventh.tab_groups[0].name, " g ");
  // The pinned tab was third in the file and now comes first, so the others follow at positions 1
  // to 3.
  const TabMeta& pinned = *store.tab(seventh.tab_ids[0]);
  EXPECT_EQ(pinned.url, "https://y.example/");
  EXPECT_FALSE(pinned.group_id) << "a pinned tab has no group";
  EXPECT_EQ(store.tab(seventh.tab_ids[1])->url, "ob://newtab");
  EXPECT_EQ(store.tab(seventh.tab_ids[1])->title, "New Tab");
  EXPECT_EQ(store.tab(seventh.tab_ids[2])->title, "keep");
  EXPECT_EQ(store.tab(seventh.tab_ids[2])->group_id, 8u);
  EXPECT_FALSE(store.tab(seventh.tab_ids[3])->group_id) << "a group of no space";
}

TEST_F(SessionSnapshotTest, CounterRisesAboveSavedIdsAndReplacementsComeFromIt) {
  // The highest saved id is 60, and the counter must not be lowered to it.
  restore_text(R"({"spaces": [{"id": 50, "name": "a", "tab_groups": [{"id": 60, "name": "g", "color_hex": 1}]}], "active_space_id": 50})");
  EXPECT_EQ(NEXT_GLOBAL_TAB_ID.load(), 100u) << "ids below the counter leave it alone";

  // The counter first rises above the highest valid id, 500, even though that space comes last.
  // Only then are replacements drawn: 501 for the second 150, 502 for 0, and 503 and 504 for the
  // space and group in the popup range. Drawing them while reading could hand out an id that a
  // later space still holds.
  const auto store = restore_text(R"({"spaces": [{"id": 150, "name": "a"}, {"id": 150, "name": "b"}, {"id": 0, "name": "c"},
      {"id": 1152921504606846976, "name": "popup range", "tab_groups": [{"id": 1152921504606846977, "name": "g", "color_hex": 1}],
       "tabs": [{"url": "https://a.example/", "title": "A", "group_id": 1152921504606846977}]},
      {"id": 500, "name": "d"}], "active_space_id": 1152921504606846976})");
  ASSERT_EQ(store.spaces.size(), 5u);
  EXPECT_EQ(store.spaces[0].id, 150u);
  EXPECT_EQ(store.spaces[1].id, 501u) << "replacement ids come from the shared counter";
  EXPECT_EQ(store.spaces[2].id, 502u);
  EXPECT_EQ(store.spaces[3].id, 503u) << "an id in the popup range is treated as invalid";
  EXPECT_EQ(store.spaces[3].tab_groups[0].id, 504u);
  EXPECT_EQ(store.tab(store.spaces[3].tab_ids[0])->group_id, 504u) << "the tab follows its group";
  EXPECT_EQ(store.spaces[4].id, 500u);
  // The saved active id was replaced by 503, but this reference is not carried over as the tab's
  // group is, so the first space becomes active.
  EXPECT_EQ(store.active_space_id, 150u);
  // The two popup ids must not count towards the highest saved id, or the counter itself would end
  // up in their range.
  EXPECT_LT(NEXT_GLOBAL_TAB_ID.load(), kPopupIdBase);
  // New ids never meet a restored one.
  BrowserStore other;
  EXPECT_GT(other.create_space("x"), 504u);
}

// Both stores live in the same process and still share their space and group ids, because only
// tabs get fresh ones. Those start above 300, the highest saved id, so they cannot meet a saved
// one.
TEST_F(SessionSnapshotTest, RestoringTwiceKeepsSavedIdsAndDrawsNewTabIds) {
  const char* text = R"({"spaces": [{"id": 200, "name": "a", "tabs": [{"url": "https://a.example/", "title": "A"}],
      "tab_groups": [{"id": 300, "name": "g", "color_hex": 1}]}], "active_space_id": 200})";
  const auto first = restore_text(text);
  const auto second = restore_text(text);
  EXPECT_EQ(first.spaces[0].id, second.spaces[0].id);
  EXPECT_EQ(first.spaces[0].tab_groups[0].id, second.spaces[0].tab_groups[0].id);
  EXPECT_NE(first.spaces[0].tab_ids, second.spaces[0].tab_ids);
  EXPECT_GT(first.spaces[0].tab_ids[0], 300u);
}

TEST_F(SessionSnapshotTest, ThirtySpacesAllRestore) {
  std::string text = R"({"spaces": [)";
  // The comma goes in front of each entry except the first, since JSON allows none at the end of a
  // list.
  for (int i = 1; i <= 30; ++i) text += (i > 1 ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "name": "s"})";
  text += R"(], "active_space_id": 30})";
  EXPECT_EQ(restore_text(text).spaces.size(), 30u);
}

TEST_F(SessionSnapshotTest, LoadAndSaveUseTheDataFolder) {
  TempDir home;
  // Points the home folder at a temporary one, so that the test neither reads nor replaces the
  // session of the user who runs it.
  user_dirs::ScopedHomeOverride override(home.path());
  EXPECT_FALSE(SessionSnapshot::load());
  ASSERT_TRUE(BrowserStore{}.to_session_snapshot().save());
  const auto loaded = SessionSnapshot::load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->spaces.size(), 3u);

  // Stands for a system where no home folder can be found. Loading then gives nothing, as with a
  // missing file, while saving reports why it failed.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  EXPECT_FALSE(SessionSnapshot::load());
  EXPECT_EQ(BrowserStore{}.to_session_snapshot().save().error().message(), "could not locate user data directory");
}

}  // namespace
}  // namespace orbitnest::state
