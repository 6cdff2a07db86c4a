/*
 * Runs the profile copy between a data folder and a sync folder on real temporary directories. The
 * first tests call sync_copy_between_dirs with both paths and check the returned count, the file
 * texts, the modes and the names left in the destination. Others go through push and pull, which
 * look up the data folder themselves, so a home override must be alive before them. Failures are
 * forced by putting a folder where a file has to go, after which the destination must hold its
 * earlier state. The last test covers the file name check and place_files, which takes a whole
 * batch at once.
 */
#include "core/sync/folder_sync.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/persistence/store_file.h"
#include "core/sync/profile_files.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::sync {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to make list comparisons stable.
// Folders and stray staging files are listed too, which lets callers notice leftovers.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A data folder holding every profile file, each file's text being its own name.
void fill_profile(const fs::path& dir) {
  // Fourteen names: the seven that sync copies and seven that must stay out of it.
  fs::create_directories(dir);
  for (const char* name : {"config.json", "bookmarks.json", "workflows.json", "boosts.json", "reading_list.json",
                           "monitors.json", "adblock_rules.txt", "vault.json", "vault.key", "session.json",
                           "history.json", "archived_tabs.json", "session_presets.json", "fx_rates.json"})
    testing::write_file(dir / name, name);
}

TEST(FolderSync, CopiesTheSevenFilesOfTheTableOnly) {
  testing::TempDir root;
  fill_profile(root / "data");
  // Neither "deep" nor "sync" exists yet, so the copy has to create both levels.
  const auto copied = sync_copy_between_dirs(root / "data", root / "deep" / "sync");
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(*copied, 7u);
  // Comparing the whole list, in sorted order, also fails when an extra file such as vault.key
  // gets through.
  EXPECT_EQ(names_in(root / "deep" / "sync"),
            (std::vector<std::string>{"adblock_rules.txt", "bookmarks.json", "boosts.json", "config.json",
                                      "monitors.json", "reading_list.json", "workflows.json"}));
  for (const auto& name : names_in(root / "deep" / "sync")) {
    EXPECT_EQ(testing::read_file(root / "deep" / "sync" / name), name);
    EXPECT_EQ(testing::file_mode(root / "deep" / "sync" / name), 0600u) << name;
  }
}

TEST(FolderSync, PullCopiesWhatThereIsAndLeavesTheRest) {
  testing::TempDir root;
  fill_profile(root / "data");
  fs::create_directories(root / "sync");
  testing::write_file(root / "sync" / "bookmarks.json", "from sync");
  testing::write_file(root / "sync" / "vault.json", "never pulled");
  const auto copied = sync_copy_between_dirs(root / "sync", root / "data");
  ASSERT_TRUE(copied.has_value());
  // Of the two files in the source only bookmarks.json is in the table; the table's six absent
  // files are skipped without an error and are not counted.
  EXPECT_EQ(*copied, 1u);
  EXPECT_EQ(testing::read_file(root / "data" / "bookmarks.json"), "from sync");
  EXPECT_EQ(testing::read_file(root / "data" / "config.json"), "config.json");
  EXPECT_EQ(testing::read_file(root / "data" / "vault.json"), "vault.json");
  // The pull replaces one file under its own name, so the fourteen from fill_profile stay
  // fourteen.
  EXPECT_EQ(names_in(root / "data").size(), 14u) << "no staging file is left behind";
}

TEST(FolderSync, AFailureMidwayChangesNothing) {
  testing::TempDir root;
  fill_profile(root / "data");
  fs::create_directories(root / "sync");
  for (const char* name : {"config.json", "bookmarks.json", "workflows.json"})
    testing::write_file(root / "sync" / name, std::string("new ") + name);
  // A folder where the third file must be staged: its staging fails after two were written.
  fs::create_directories(root / "data" / "workflows.json.sync.tmp" / "inner");

  // The blocking folder has a child, so a plain remove of the staging path cannot clear it out of
  // the way.
  const auto copied = sync_copy_between_dirs(root / "sync", root / "data");
  ASSERT_FALSE(copied.has_value());
  EXPECT_NE(copied.error().message().find("workflows.json.sync.tmp"), std::string::npos) << copied.error();
  // The old text is the bare name and the source text starts with "new ", so a file replaced too
  // early would show here. Staging therefore has to finish for all files before the first one is
  // put in place.
  EXPECT_EQ(testing::read_file(root / "data" / "config.json"), "config.json");
  EXPECT_EQ(testing::read_file(root / "data" / "bookmarks.json"), "bookmarks.json");
  EXPECT_FALSE(fs::exists(root / "data" / "config.json.sync.tmp"));
  EXPECT_FALSE(fs::exists(root / "data" / "bookmarks.json.sync.tmp"));
}

// A rename that fails late (a folder stands where a file goes) undoes the renames before it,
// whichever way the files go; a file that was not there before is not there afterwards.
TEST(FolderSync, ARenameFailingLateUndoesTheEarlierOnes) {
  // The push flag decides which side is the data folder; the same failure is then played in both
  // directions.
  struct Case {
    const char* name;
    bool push;
  };
  for (const Case c : {Case{"pull", false}, Case{"push", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    // Must come before data_dir() and stay alive through the copy, since push and pull resolve the
    // data folder again. Declared after home, it is undone before the temporary folder goes.
    user_dirs::ScopedHomeOverride override_home(home.path());
    const fs::path data = persistence::data_dir().value();
    const fs::path sync = home / "Sync";
    const fs::path& source = c.push ? data : sync;
    const fs::path& destination = c.push ? sync : data;
    fs::create_directories(source);
    // Every file of the table is present in the source, so the copy really gets as far as
    // monitors.json.
    for (std::string_view name : kFolderSyncFiles) testing::write_file(source / name, "new");
    fs::create_directories(destination);
    // Three files exist beforehand and boosts.json does not, so the undo must both restore old
    // content and remove a new file.
    for (const char* name : {"config.json", "bookmarks.json", "workflows.json"})
      testing::write_file(destination / name, "old");
    // A rename cannot put a regular file over a folder; the child later proves that the folder
    // itself was not moved or emptied.
    fs::create_directories(destination / "monitors.json" / "inside");  // comes after boosts.json

    const auto copied = c.push ? sync_push_to_folder(sync) : sync_pull_from_folder(sync);
    ASSERT_FALSE(copied.has_value());
    EXPECT_NE(copied.error().message().find("monitors.json"), std::string::npos) << copied.error();
    for (const char* name : {"config.json", "bookmarks.json", "workflows.json"})
      EXPECT_EQ(testing::read_file(destination / name), "old") << name;
    EXPECT_EQ(names_in(destination),
              (std::vector<std::string>{"bookmarks.json", "config.json", "monitors.json", "workflows.json"}))
        << "boosts.json was new and is gone again; nothing staged or kept remains";
    EXPECT_TRUE(fs::is_directory(destination / "monitors.json" / "inside"));
  }
}

TEST(FolderSync, SourceFileThatIsNotTextIsAnError) {
  testing::TempDir root;
  fs::create_directories(root / "sync");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this content cannot pass as text.
  testing::write_file(root / "sync" / "boosts.json", "\xff\xfe");
  const auto copied = sync_copy_between_dirs(root / "sync", root / "data");
  ASSERT_FALSE(copied.has_value());
  EXPECT_NE(copied.error().message().find("not UTF-8"), std::string::npos);
}

TEST(FolderSync, PushAndPullUseTheDataFolder) {
  testing::TempDir home;
  user_dirs::ScopedHomeOverride override_home(home.path());
  const fs::path data = persistence::data_dir().value();
  fill_profile(data);
  const auto pushed = sync_push_to_folder(home / "Sync");
  ASSERT_TRUE(pushed.has_value());
  EXPECT_EQ(*pushed, 7u);

  testing::write_file(home / "Sync" / "config.json", "{\"changed\": true}");
  ::chmod((data / "config.json").c_str(), 0644);
  const auto pulled = sync_pull_from_folder(home / "Sync");
  ASSERT_TRUE(pulled.has_value());
  // Only config.json differs by now, yet the count is 7: files with unchanged text are copied and
  // counted as well.
  EXPECT_EQ(*pulled, 7u);
  EXPECT_EQ(testing::read_file(data / "config.json"), "{\"changed\": true}");
  // The mode was loosened to 0644 above, so 0600 shows that a pull sets the mode itself and does
  // not keep that of the file it replaces.
  EXPECT_EQ(testing::file_mode(data / "config.json"), 0600u);
}

TEST(FolderSync, NoDataFolderIsAnError) {
  // Without a home the data folder cannot be located, and both directions must report that with
  // the same message.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  testing::TempDir dir;
  for (const auto& result : {sync_push_to_folder(dir.path()), sync_pull_from_folder(dir.path())}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "could not locate orbitnest data directory");
  }
}

TEST(ProfileFiles, PlainFileNamesStayInTheirFolder) {
  EXPECT_TRUE(is_plain_file_name("config.json"));
  // Only the exact names "." and ".." are special; leading dots alone do not make a name bad.
  EXPECT_TRUE(is_plain_file_name("..hidden"));
  for (const char* bad : {"", ".", "..", "../config.json", "a/b", "/etc/passwd"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_plain_file_name(bad));
  }
  // The explicit length keeps the NUL inside the view; built from the bare literal it would end
  // after "a" and be a good name.
  EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));

  testing::TempDir dir;
  // The good name comes first, yet the folder must stay empty: one bad name refuses the whole
  // batch.
  const auto placed = place_files(dir.path(), {{"ok.json", "x"}, {"../escape.json", "y"}}, ".tmp");
  ASSERT_FALSE(placed.has_value());
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.json"));
}

}  // namespace
}  // namespace orbitnest::sync
