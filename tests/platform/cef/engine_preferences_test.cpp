#include "platform/cef/engine/engine_preferences.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/cef/engine/engine_extension.h"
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
                      R"("credentials_enable_service":true,"autofill":7,"zoom":{"level":2},)" +
                          fmt::format(R"("extensions":{{"settings":{{"{}":)"
                                      R"({{"location":4,"incognito":false}}}}}}}})",
                                      engine_extension_id()));
  ASSERT_TRUE(write_engine_preferences(profile.path()));
  json::Value used = read_preferences(profile.path());
  // Our extension runs in private contexts too, with what the engine keeps of it.
  json::Value& extension = used["extensions"]["settings"][engine_extension_id()];
  EXPECT_EQ(extension["incognito"], true);
  EXPECT_EQ(extension["location"], 4);
  EXPECT_EQ(used["profile"]["name"], "Person 1");
  EXPECT_EQ(used["profile"]["password_manager_enabled"], false);
  EXPECT_EQ(used["credentials_enable_service"], false);
  EXPECT_EQ(used["autofill"]["profile_enabled"], false);
  EXPECT_EQ(used["zoom"]["level"], 2);
}

// The engine asks a person about nothing a site wants and keeps no answer of its own: every site
// question it knows is refused in the profile, and what it kept from earlier runs is forgotten,
// while what it keeps of sites for itself (zoom, engagement) stays.
TEST(EnginePreferences, TheEngineAsksNoSiteQuestionAndForgetsTheAnswersItKept) {
  testing::TempDir profile;
  testing::write_file(
      profile / "Default" / "Preferences",
      R"({"profile":{"content_settings":{"exceptions":{)"
      R"("clipboard":{"http://127.0.0.1:8765,*":{"setting":1}},)"
      R"("notifications":{"https://news.example,*":{"setting":1}},)"
      R"("permission_autoblocking_data":{"https://news.example,*":{"setting":{}}},)"
      R"("site_engagement":{"https://news.example,*":{"setting":{"rawScore":3}}}},)"
      R"("partitioned_exceptions":{"geolocation":{"https://maps.example,*":{"setting":1}}}},)"
      R"("default_content_setting_values":{"notifications":1,"images":1}},)"
      R"("custom_handlers":{"enabled":true}})");
  ASSERT_TRUE(write_engine_preferences(profile.path()));
  json::Value written = read_preferences(profile.path());
  const json::Value& defaults = written["profile"]["default_content_setting_values"];
  for (const char* question :
       {"clipboard", "notifications", "geolocation", "media_stream_camera", "media_stream_mic",
        "midi_sysex", "idle_detection", "window_placement", "local_fonts", "usb_guard",
        "serial_guard", "hid_guard", "bluetooth_guard", "storage_access",
        "automatic_downloads", "file_system_write_guard", "local_network_access"}) {
    EXPECT_EQ(defaults.value(question, 0), 2) << question;
  }
  EXPECT_EQ(defaults["images"], 1) << "a setting that asks nothing is left alone";
  EXPECT_EQ(written["custom_handlers"]["enabled"], false);
  EXPECT_EQ(written["hardware"]["screen_capture_enabled"], false);

  const json::Value& kept = written["profile"]["content_settings"]["exceptions"];
  EXPECT_FALSE(kept.contains("clipboard"));
  EXPECT_FALSE(kept.contains("notifications"));
  EXPECT_FALSE(kept.contains("permission_autoblocking_data"));
  EXPECT_FALSE(written["profile"]["content_settings"]["partitioned_exceptions"].contains(
      "geolocation"));
  EXPECT_EQ(kept["site_engagement"]["https://news.example,*"]["setting"]["rawScore"], 3);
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
