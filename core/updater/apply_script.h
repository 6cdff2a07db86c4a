#pragma once

// Installing a verified image: a running bundle cannot replace itself, so a small shell
// script, started as a detached process, waits for the browser to exit, swaps the bundles
// (with a rollback), relaunches the new one and deletes itself.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/base/result.h"

namespace orbitnest::updater {

inline constexpr std::string_view kDefaultTargetAppBundle = "/Applications/orbitnest.app";

// The bundle that holds the running executable, else the default target.
std::string detect_target_app_bundle();

// The name the script is written under: "orbitnest-updater-{pid}.sh".
std::string apply_script_file_name(std::uint32_t process_id);

// The script text, with the three paths shell-quoted. `script_path` is where the script
// itself lives (it deletes itself when done); by default "/tmp/orbitnest-updater-{pid}.sh".
Result<std::string> build_apply_script(std::string_view dmg_path, std::string_view target_app,
                                       std::uint32_t process_id);
Result<std::string> build_apply_script(std::string_view dmg_path, std::string_view target_app,
                                       std::uint32_t process_id, std::string_view script_path);

// What was started: the private folder holding the script and its log, and the child.
struct StartedInstaller {
  std::string folder;
  std::string script_path;
  std::string log_path;
  pid_t child = 0;
};

// Writes the script into a fresh private folder under "/tmp" (made by mkdtemp, mode 0700;
// the script 0700 and the log "orbitnest-updater.log" 0600, both created exclusively, so no
// other user can plant or swap them) and starts "/bin/sh" on it in a session of its own,
// without waiting. Success means only that the child started.
// Once it started, the folders of earlier starts (this user's own) are removed: the newest
// folder alone tells what the last installation did.
Result<StartedInstaller> spawn_dmg_apply_and_relaunch(std::string_view dmg_path,
                                                      std::string_view target_app,
                                                      std::uint32_t process_id);
// The same with the private folder made under `parent` instead of "/tmp".
Result<StartedInstaller> spawn_dmg_apply_and_relaunch(std::string_view dmg_path,
                                                      std::string_view target_app,
                                                      std::uint32_t process_id,
                                                      const std::filesystem::path& parent);

}  // namespace orbitnest::updater
