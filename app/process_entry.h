#pragma once

// The process entry: one executable is the browser process and every engine sub-process. It
// loads the engine, makes the shared application, lets the engine run a sub-process to its end
// or, in the browser process, prepares the profile folders, the shared shield and privacy
// settings and the engine settings, starts the engine, installs the application delegate and
// runs the message loop until the browser quits (also on SIGINT and SIGTERM), then shuts the
// engine down.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cef/app.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::app {

// The engine's process-level calls, in the order start-up makes them. `real_engine()` is the
// engine itself; tests put their own in to follow the sequence without starting one.
struct EngineEntry {
  std::function<bool(const std::string& framework_path)> load_library;
  std::function<std::string(int version, int entry)> api_hash;
  // None when the engine cannot make a command line.
  std::function<std::shared_ptr<cef::CommandLine>()> create_command_line;
  std::function<int(const cef::MainArgs&, std::shared_ptr<cef::App>)> execute_process;
  std::function<bool(const cef::MainArgs&, const cef::Settings&, std::shared_ptr<cef::App>)>
      initialize;
  std::function<void()> run_message_loop;
  // Any thread: asks the running message loop to return.
  std::function<void()> quit_message_loop;
  std::function<void()> shutdown;
};
EngineEntry real_engine();

// How the process ends: its exit status and the text for standard error (empty for none).
struct ProcessExit {
  int status = 0;
  std::string message;
};

// The exit status of every start-up step that cannot go on (the status 1 belongs to a command
// line the engine cannot make).
inline constexpr int kStartupFailureStatus = 70;
inline constexpr int kCommandLineErrorStatus = 1;

inline constexpr int kEngineApiVersion = 15600;
inline constexpr cef::Color kLightBackground = 0xFFF6F5F2;
inline constexpr cef::Color kDarkBackground = 0xFF121314;

struct ProfileFolders {
  // The engine's root: the user's application-data folder joined with "orbitnest", or
  // "/tmp/orbitnest" when there is no home folder.
  std::filesystem::path base;
  // The default profile: base/profile.
  std::filesystem::path profile;
  // The parent of the isolated spaces' profiles: base/space_profiles.
  std::filesystem::path space_profiles;
};
ProfileFolders profile_folders();

// Where the engine framework lies beside an executable inside an application bundle:
// <executable's folder>/../Frameworks/Chromium Embedded Framework.framework/Chromium Embedded
// Framework (not made canonical).
std::filesystem::path framework_path_beside(const std::filesystem::path& executable);

// The settings the engine starts with.
cef::Settings engine_settings(const ProfileFolders& folders,
                              std::uint16_t devtools_port,
                              const config::AppConfig& config);

// The running executable; none when it cannot be determined.
std::optional<std::filesystem::path> running_executable();

// Start-up from first to last step, with `engine` for every engine call.
ProcessExit run_process(const std::vector<std::string>& argv,
                        const EngineEntry& engine,
                        const std::optional<std::filesystem::path>& executable);

}  // namespace orbitnest::app
