#pragma once

// Runs a program to completion and collects what it printed: the way the browser uses the
// system's command-line tools. Blocks the calling thread until the program exits.

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::process {

struct ProcessOutput {
  // The exit status when the program exited; -1 when a signal ended it.
  int exit_code = -1;
  std::string stdout_text;
  std::string stderr_text;

  bool succeeded() const { return exit_code == 0; }
};

// Starts `program` (a path; no search of PATH) with `arguments`, no standard input, and waits
// for it. An error only when the program could not be started, with the system's reason.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orbitnest::process
