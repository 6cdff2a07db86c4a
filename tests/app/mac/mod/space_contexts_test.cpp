// Isolated spaces' profiles and the spaces' privacy overrides, without the engine: the keys that
// name the profiles, which folders go when, and the per-tab entries the request path reads.

#include "app/mac/mod/space_contexts.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

namespace fs = std::filesystem;

// Tests the storage side of isolated spaces: handing out keys, turning a key into a folder under
// the profiles root, deleting folders that no open space names, and writing per-tab privacy
// entries. Without an engine, asking for a context returns null, yet the key and folder are still
// made and can be checked. Window registry and contexts are process-wide and the folders are on
// disk, so both are reset before a test, and the statics again after it.
class SpaceContexts : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_ui_statics_for_testing();
    fs::remove_all(space_profiles_root());
    fs::create_directories(space_profiles_root());
  }
  void TearDown() override { reset_ui_statics_for_testing(); }

  // Registers a window that has a store and no views. Its lease ends before the insertion, because
  // cleanup has to be able to read the window. The returned handle lets a test take it again.
  BrowserUiHandle open_window(WindowId id, std::vector<state::Space> spaces) {
    auto handle = std::make_shared<BrowserUiCell>();
    {
      auto ui = handle->take();
      ui->window_id = id;
      ui->store.spaces = std::move(spaces);
    }
    insert_window(id, handle);
    return handle;
  }
  static state::Space space(std::uint64_t id, std::string key = "") {
    state::Space made;
    made.id = id;
    // Read before the next line moves the key away. A space without a key is made not isolated, so
    // tests that want an isolated space with no key set the flag themselves.
    made.isolated = !key.empty();
    made.storage_key = std::move(key);
    return made;
  }
};

TEST_F(SpaceContexts, KeysNeverRepeatAndNameAFolderInsideTheRoot) {
  std::set<std::string> keys;
  for (int i = 0; i < 200; ++i)
    keys.insert(new_space_storage_key());
  // The set drops duplicates, so 200 entries mean that no key came up twice.
  EXPECT_EQ(keys.size(), 200u);
  const std::string key = *keys.begin();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(space_profile_folder(key), space_profiles_root() / ("space_" + key));
}

TEST_F(SpaceContexts, TheSameSpaceIdInTwoWindowsGetsTwoProfiles) {
  // Every window starts with spaces 1 to 3: their profiles must still differ.
  state::Space first = space(1);
  state::Space second = space(1);
  // Both have the same id and no key, as in two fresh windows. Profiles named after ids would be
  // shared between them.
  first.isolated = second.isolated = true;
  // No engine runs here, so no context comes back; the keys are given all the same.
  EXPECT_EQ(request_context_for_space(first), nullptr);
  EXPECT_EQ(request_context_for_space(second), nullptr);
  EXPECT_FALSE(first.storage_key.empty());
  EXPECT_NE(first.storage_key, second.storage_key);
  EXPECT_TRUE(SPACE_CONTEXTS.empty()) << "a refused context is not kept, so the next use retries";

  const std::string kept = first.storage_key;
  request_context_for_space(first);
  EXPECT_EQ(first.storage_key, kept) << "a space keeps its key";
}

TEST_F(SpaceContexts, KeysFromAnEditedSessionFileCannotLeaveTheRoot) {
  // Placed beside the root, so a key that climbs out with ".." has something to hit.
  const fs::path outside = space_profiles_root().parent_path() / "keep_me";
  fs::create_directories(outside);
  // Covers a parent step, a separator, no key at all, bare dots and a blank inside the name.
  for (const char* bad : {"../keep_me", "a/b", "", "..", "x y"}) {
    SCOPED_TRACE(bad);
    state::Space edited = space(5, bad);
    discard_space_storage(edited);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(edited.storage_key, "");

    // Discarding has just cleared the key, so the bad one is put back to test the other way in.
    edited.storage_key = bad;
    request_context_for_space(edited);
    EXPECT_NE(edited.storage_key, bad) << "replaced by a fresh key";
    // The parent has to be the root itself, which shows that the new key adds exactly one path
    // component.
    EXPECT_EQ(space_profile_folder(edited.storage_key).parent_path(), space_profiles_root());
  }
}

TEST_F(SpaceContexts, DiscardingRemovesTheProfileAndTheKey) {
  state::Space isolated = space(7);
  isolated.isolated = true;
  request_context_for_space(isolated);
  const fs::path folder = space_profile_folder(isolated.storage_key);
  // The folder is made when the context is requested, even though no engine answers.
  ASSERT_TRUE(fs::is_directory(folder));
  // A file inside makes sure the removal covers the folder's contents and not just an empty
  // directory.
  testing::write_file(folder / "Cookies", "session=1");

  discard_space_storage(isolated);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(isolated.storage_key, "");

  request_context_for_space(isolated);
  EXPECT_NE(space_profile_folder(isolated.storage_key), folder)
      << "isolated again, the space starts from an empty profile";
}

TEST_F(SpaceContexts, ProfilesNoOpenSpaceNamesAreRemoved) {
  for (const char* name : {"space_live1", "space_live2", "space_gone", "space_7", "other"})
    fs::create_directories(space_profiles_root() / name);
  // Both windows have a space 1, so the folders to keep must be found by key and across all open
  // windows.
  open_window(1, {space(1, "live1"), space(2)});
  open_window(2, {space(1, "live2")});

  remove_unreachable_space_profiles();

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(space_profiles_root()))
    left.insert(entry.path().filename().string());
  // "space_7" is an old profile named after a space id: any new space 7 would have opened it.
  EXPECT_EQ(left, (std::set<std::string>{"space_live1", "space_live2", "other"}));
}

TEST_F(SpaceContexts, ARestoredSpaceKeepsTheProfileNamedAfterItsId) {
  for (const char* name : {"space_7", "space_9", "space_5"})
    fs::create_directories(space_profiles_root() / name);
  state::BrowserStore store;
  store.spaces = {space(7), space(8), space(9, "own"), space(5)};
  // Four cases: 7 is isolated and has an old folder, 8 is isolated without one, 9 already has a
  // key, and 5 has a folder but is not isolated.
  store.spaces[0].isolated = store.spaces[1].isolated = true;  // 5 is not isolated

  adopt_id_named_space_profiles(store);
  // Taking "7" as the key makes the usual folder name come out as "space_7", so the old profile is
  // found without moving it.
  EXPECT_EQ(store.spaces[0].storage_key, "7");
  EXPECT_EQ(store.spaces[1].storage_key, "") << "no folder to take over";
  EXPECT_EQ(store.spaces[2].storage_key, "own");
  EXPECT_EQ(store.spaces[3].storage_key, "");

  // Adoption has to come before cleanup. Until space 7 carries its key, its folder would count as
  // unreachable.
  open_window(1, store.spaces);
  remove_unreachable_space_profiles();
  EXPECT_TRUE(fs::exists(space_profiles_root() / "space_7"));
  EXPECT_FALSE(fs::exists(space_profiles_root() / "space_9")) << "space 9 has a profile of its own";
  EXPECT_FALSE(fs::exists(space_profiles_root() / "space_5"));
}

TEST_F(SpaceContexts, NothingIsRemovedWhileAWindowCannotBeRead) {
  fs::create_directories(space_profiles_root() / "space_unknown");
  auto handle = open_window(1, {space(1, "unknown")});
  // Holding the lease makes window 1 unreadable, so the key it names is hidden from the cleanup.
  auto taken = handle->take();
  // A readable window with no spaces: judged by this one alone, the folder would look abandoned
  // and be deleted.
  open_window(2, {});
  remove_unreachable_space_profiles();
  EXPECT_TRUE(fs::exists(space_profiles_root() / "space_unknown"));
}

TEST_F(SpaceContexts, OverridesFollowTheirSpaceTabByTab) {
  state::Space forced_off = space(1);
  forced_off.tab_ids = {10, 11};
  forced_off.shield_enabled = false;
  forced_off.user_agent_override = "  Agent/1  ";
  state::Space inheriting = space(2);
  inheriting.tab_ids = {20};
  inheriting.user_agent_override = "   ";

  privacy::RuntimePrivacyConfig config;
  // Tab 20 has entries from earlier settings that its space no longer asks for. Tab 99 belongs to
  // neither of the spaces passed in.
  config.tab_shield_overrides = {{20, true}, {99, false}};
  config.tab_user_agents = {{20, "Old/1"}};
  write_space_overrides(config, std::vector<state::Space>{forced_off, inheriting});

  // Tabs 10 and 11 take their space's setting, 20 loses its stale entry and 99 stays as it was.
  EXPECT_EQ(config.tab_shield_overrides,
            (std::unordered_map<std::uint64_t, bool>{{10, false}, {11, false}, {99, false}}))
      << "tabs of other windows are left alone";
  // The agent text is trimmed before it is written, and a blank one counts as no override, so tab
  // 20's old entry is removed.
  EXPECT_EQ(config.tab_user_agents,
            (std::unordered_map<std::uint64_t, std::string>{{10, "Agent/1"}, {11, "Agent/1"}}));

  forced_off.shield_enabled.reset();
  // Writing the same space again must erase as well as add, or a tab would stay forced off after
  // its space went back to inheriting.
  write_space_overrides(config, std::vector<state::Space>{forced_off});
  EXPECT_FALSE(config.tab_shield_overrides.contains(10)) << "back to inherit";
}

}  // namespace
}  // namespace orbitnest::mac
