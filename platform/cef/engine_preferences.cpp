#include "platform/cef/engine_preferences.h"

#include <system_error>

#include <fmt/format.h>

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

}  // namespace

json::Value engine_interface_preferences() {
  return {
      // The browser keeps logins in its own vault and asks "Save login" itself.
      {"credentials_enable_service", false},
      {"credentials_enable_autosignin", false},
      {"profile", {{"password_manager_enabled", false}}},
      // Nor does the engine offer to keep addresses or cards.
      {"autofill", {{"profile_enabled", false}, {"credit_card_enabled", false}}},
      // The browser lists downloads itself; the engine's list never opens by itself.
      {"download_bubble", {{"partial_view_enabled", false}}},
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
