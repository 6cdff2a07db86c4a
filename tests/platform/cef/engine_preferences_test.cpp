#include "platform/cef/engine_preferences.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::cef::detail {
namespace {

namespace fs = std::filesystem;

json::Value read_preferences(const fs::path& profile) {
  auto parsed = json::parse_strict(testing::read_file(profile / "Default" / "Preferences"));
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : json::Value();
}

TEST(EnginePreferences, TurnTheEnginesOffersOffAndKeepWhatTheEngineWrote) {
  testing::TempDir profile;
  // A new profile gets them.
  ASSERT_TRUE(write_engine_preferences(profile.path()));
  json::Value fresh = read_preferences(profile.path());
  EXPECT_EQ(fresh["credentials_enable_service"], false);
  EXPECT_EQ(fresh["profile"]["password_manager_enabled"], false);

  // One the engine used keeps its own settings, and ours win over what a user turned on.
  testing::write_file(profile / "Default" / "Preferences",
                      R"({"profile":{"name":"Person 1","password_manager_enabled":true},)"
                      R"("credentials_enable_service":true,"autofill":7,"zoom":{"level":2}})");
  ASSERT_TRUE(write_engine_preferences(profile.path()));
  json::Value used = read_preferences(profile.path());
  EXPECT_EQ(used["profile"]["name"], "Person 1");
  EXPECT_EQ(used["profile"]["password_manager_enabled"], false);
  EXPECT_EQ(used["credentials_enable_service"], false);
  EXPECT_EQ(used["autofill"]["profile_enabled"], false);
  EXPECT_EQ(used["zoom"]["level"], 2);
}

TEST(EnginePreferences, AnUnreadableFileIsKeptAsideAndAnUnwritableFolderSaysWhich) {
  testing::TempDir profile;
  fs::create_directories(profile / "Default");
  testing::write_file(profile / "Default" / "Preferences", "{\"profile\": [truncated");
  ASSERT_TRUE(write_engine_preferences(profile.path()));
  EXPECT_EQ(testing::read_file(profile / "Default" / "Preferences.damaged"),
            "{\"profile\": [truncated");
  EXPECT_EQ(read_preferences(profile.path())["credentials_enable_service"], false);

  // A profile whose folder cannot be made names it.
  testing::TempDir blocked;
  testing::write_file(blocked / "Default", "a file where the folder goes");
  auto written = write_engine_preferences(blocked.path());
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().to_string().find((blocked / "Default").string()), std::string::npos)
      << written.error();
}

}  // namespace
}  // namespace orbitnest::cef::detail
