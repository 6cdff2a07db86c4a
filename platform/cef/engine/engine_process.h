#pragma once

// The engine's browser process: Debian's Chromium, started headless with the DevTools pipe on
// its fds 3 and 4, in a process group of its own so that it and every helper it starts can be
// ended together. It also dies with us: the parent-death signal ends it when this process is
// killed outright, and the crash and termination handlers below end its group. Its helpers only
// notice their parent's end in their own time, so a small guardian process, started before the
// engine, ends the whole group as soon as this process is gone, however it went. Its temporary
// folder (TMPDIR) is one of ours, held while it runs and removed once its group is ended, so that
// nothing of it lands in the temporary folder itself.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

struct EngineProcess {
  pid_t pid = -1;
  // Our ends of the pipe: we write commands to the first and read the engine's messages from
  // the second.
  int to_engine_fd = -1;
  int from_engine_fd = -1;
  // Where the engine's own output goes, for the error of a failed start.
  std::filesystem::path log_path;
  // The guardian, and our end of its pipe: when that end closes without a word (this process
  // ended), the guardian ends the engine's group.
  pid_t guardian = -1;
  int guardian_fd = -1;
};

// The engine binary: ORBITNEST_CHROMIUM when set (an error when it names no executable), else
// "chromium" on the search path. `hint` names the binary directly when it is an executable
// file.
Result<std::string> find_engine_binary(const std::string& hint);

Result<EngineProcess> spawn_engine(const std::string& binary,
                                   const std::vector<std::string>& arguments);

// True once the process has exited (and was reaped) within the time given.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);
// Kills the whole process group at once and waits until none of it is left.
void kill_engine_group(pid_t pid);
// Tells the engine's guardian that the engine was ended here, and waits for it to go.
void dismiss_guardian(EngineProcess& process);

// Makes the engine's profile folder when it is missing, and checks that files can be made in
// it, without which the engine cannot start; the error names the folder.
Result<void> prepare_profile_folder(const std::filesystem::path& folder);

// The last part of the engine's output, for error messages.
std::string tail_of_log(const std::filesystem::path& path);

// Termination signals (SIGINT, SIGTERM, SIGHUP) call `on_terminate` once, on a thread of its
// own, so the application can quit its loop and shut down; a second one ends the engine's
// group and the process at once. Crash signals end the engine's group before the process dies.
void install_signal_handlers(pid_t engine_group, void (*on_terminate)());
void remove_signal_handlers();

}  // namespace orbitnest::cef::detail
