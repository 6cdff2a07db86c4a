#include "platform/cef/engine/engine_preferences.h"

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/cef/engine/engine_extension.h"
#include "platform/files/read_file.h"
#include "platform/files/replace_file.h"

namespace orbitnest::cef::detail {

namespace fs = std::filesystem;

namespace {

// A preferences file larger than this is not the engine's.
constexpr std::size_t kMaxPreferencesBytes = 32 * 1024 * 1024;

std::string reason(int errno_value) {
  return std::error_code(errno_value, std::generic_category()).message();
}

// Sets every leaf of `wanted` in `into`, making the objects on the way; a member that is not an
// object where `wanted` has one is replaced.
void merge(json::Value& into, const json::Value& wanted) {
  for (const auto& [key, value] : wanted.items()) {
    if (value.is_object()) {
      json::Value& member = into[key];
      if (!member.is_object())
        member = json::Value::object();
      merge(member, value);
    } else {
      into[key] = value;
    }
  }
}

// Everything the engine would ask a person about a site of its own accord, in its preference
// names: the permissions, the device choosers and the other site questions. The browser asks
// the questions it has and gives its answers to the engine per origin for the session only
// (platform/cef/permissions.cpp); the engine asks none and keeps none.
constexpr std::string_view kSiteQuestions[] = {"ar",
                                               "automatic_downloads",
                                               "automatic_fullscreen",
                                               "bluetooth_guard",
                                               "bluetooth_scanning",
                                               "camera_pan_tilt_zoom",
                                               "captured_surface_control",
                                               "clipboard",
                                               "direct_sockets",
                                               "display_capture",
                                               "federated_identity_api",
                                               "file_system_read_guard",
                                               "file_system_write_guard",
                                               "geolocation",
                                               "geolocation_with_options",
                                               "hand_tracking",
                                               "hid_guard",
                                               "idle_detection",
                                               "local_fonts",
                                               "local_network",
                                               "local_network_access",
                                               "loopback_network",
                                               "media_stream_camera",
                                               "media_stream_mic",
                                               "midi",
                                               "midi_sysex",
                                               "notifications",
                                               "serial_guard",
                                               "smart_card_guard",
                                               "speaker_selection",
                                               "storage_access",
                                               "top_level_storage_access",
                                               "usb_guard",
                                               "vr",
                                               "web_printing",
                                               "window_placement"};
// The engine's value for a site setting it refuses without asking.
constexpr int kEngineBlocks = 2;

// Removes from `preferences` whatever the engine kept of its own answers to sites: the
// exceptions of the site questions and the tallies of questions dismissed or ignored, which
// would refuse later ones by themselves.
void forget_kept_answers(json::Value& preferences) {
  if (!preferences.contains("profile") || !preferences["profile"].is_object())
    return;
  json::Value& profile = preferences["profile"];
  if (!profile.contains("content_settings") || !profile["content_settings"].is_object())
    return;
  json::Value& settings = profile["content_settings"];
  for (const char* list : {"exceptions", "partitioned_exceptions"}) {
    if (!settings.contains(list) || !settings[list].is_object())
      continue;
    json::Value& kept = settings[list];
    for (std::string_view name : kSiteQuestions)
      kept.erase(std::string(name));
    kept.erase("permission_autoblocking_data");
  }
}

}  // namespace

json::Value engine_interface_preferences() {
  json::Value refused = json::Value::object();
  for (std::string_view name : kSiteQuestions)
    refused[std::string(name)] = kEngineBlocks;
  return {
      // The browser keeps logins in its own vault and asks "Save login" itself.
      {"credentials_enable_service", false},
      {"credentials_enable_autosignin", false},
      {"profile",
       {{"password_manager_enabled", false}, {"default_content_setting_values", refused}}},
      // Nor does it offer to open a kind of link with a site (refusing the question itself in
      // the settings above would stop the engine from making private contexts), or let a site
      // see the screen through a chooser of its own.
      {"custom_handlers", {{"enabled", false}}},
      {"hardware", {{"screen_capture_enabled", false}}},
      // Nor does the engine offer to keep addresses or cards.
      {"autofill", {{"profile_enabled", false}, {"credit_card_enabled", false}}},
      // The browser lists downloads itself; the engine's list never opens by itself.
      {"download_bubble", {{"partial_view_enabled", false}}},
      // Our extension runs in private contexts too, to zoom their pages in their windows.
      {"extensions", {{"settings", {{engine_extension_id(), {{"incognito", true}}}}}}},
  };
}

Result<void> write_engine_preferences(const fs::path& profile) {
  const fs::path folder = profile / "Default";
  const fs::path path = folder / "Preferences";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return Error(fmt::format("could not make {}: {}", folder.string(), error.message()));

  json::Value preferences = json::Value::object();
  files::FileRead read = files::read_file_bytes(path, kMaxPreferencesBytes + 1);
  if (!read.ok() && !read.missing())
    return Error(fmt::format("could not read {}: {}", path.string(), reason(read.errno_value)));
  if (read.ok()) {
    auto parsed = json::parse_strict(read.bytes);
    if (read.bytes.size() <= kMaxPreferencesBytes && parsed && parsed->is_object()) {
      preferences = std::move(*parsed);
    } else {
      fs::path aside = path;
      aside += ".damaged";
      fs::rename(path, aside, error);
      if (error)
        return Error(fmt::format("could not keep the unreadable {} aside: {}", path.string(),
                                 error.message()));
    }
  }
  const json::Value before = preferences;
  merge(preferences, engine_interface_preferences());
  forget_kept_answers(preferences);
  if (read.ok() && preferences == before)
    return {};
  auto text = json::to_pretty_text(preferences);
  if (!text)
    return text.error().context("could not write " + path.string());
  fs::path temporary = path;
  temporary += ".orbitnest-tmp";
  if (auto failed = files::replace_file(path, temporary, *text, 0600)) {
    const bool renaming = failed->step == files::ReplaceFailure::Step::rename;
    return Error(fmt::format("could not {} {}: {}", renaming ? "replace" : "write",
                             (renaming ? path : temporary).string(), reason(failed->errno_value)));
  }
  return {};
}

}  // namespace orbitnest::cef::detail
