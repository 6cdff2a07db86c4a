#pragma once

// Helpers for tests of the engine layer: driving the UI thread's message loop from a test,
// tasks from lambdas, and finding engine processes that should be gone.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/cef/task.h"
#include "tests/support/loopback_port.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {

std::shared_ptr<cef::Task> task_of(std::function<void()> body);

// Runs the engine's message loop on the calling (main) thread until `done` holds, checking
// every few milliseconds; false when the time (scaled) ran out first.
bool run_loop_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Like run_loop_until, but a wait that runs out ends the test (wait_expired with `what`).
void require_loop_until(const std::function<bool()>& done,
                        const std::string& what,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs the loop for a while, so that events that should not come get their chance.
void run_loop_for(std::chrono::milliseconds duration);

// The processes whose command line contains `text` (a profile folder names one engine).
std::vector<pid_t> processes_mentioning(std::string_view text);
// What a file of a process in /proc holds; empty for a process that ended meanwhile: reading its
// files then fails part-way (ESRCH), and a busy machine ends the engine's processes at any moment.
std::string read_process_file(const std::filesystem::path& path);

}  // namespace orbitnest::testing
