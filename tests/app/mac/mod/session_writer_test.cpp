#include "app/mac/mod/session_writer.h"

#include <gtest/gtest.h>

#include "core/state/session_snapshot.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac {
namespace {

state::SessionSnapshot snapshot_with_active_space(std::uint64_t id) {
  state::SessionSnapshot snapshot;
  snapshot.active_space_id = id;
  return snapshot;
}

TEST(SessionWriter, AFlushLeavesTheNewestSnapshotOfEachBurstOnDisk) {
  testing::TempDir folder;
  const auto path = folder.path() / "session.json";
  for (std::uint64_t round = 1; round <= 3; ++round) {
    for (std::uint64_t id = 1; id <= 50; ++id)
      save_session_in_background(snapshot_with_active_space(round * 100 + id), path);
    flush_session_saves();
    auto saved = state::SessionSnapshot::load_from(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->active_space_id, round * 100 + 50);
  }
}

TEST(SessionWriter, AnUnwritablePathIsDroppedAndLaterWritesStillLand) {
  testing::TempDir folder;
  std::filesystem::create_directory(folder.path() / "taken");
  // A folder where the file should be: that write fails, the next one to a good path works.
  save_session_in_background(snapshot_with_active_space(1), folder.path() / "taken");
  flush_session_saves();
  save_session_in_background(snapshot_with_active_space(2), folder.path() / "session.json");
  flush_session_saves();
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "taken"));
  EXPECT_EQ(state::SessionSnapshot::load_from(folder.path() / "session.json")->active_space_id, 2u);
}

}  // namespace
}  // namespace orbitnest::mac
