#include "tests/support/node_script.h"

#include <stdio.h>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"

namespace orbitnest::testing {

NodeRun run_node(std::string_view program) {
  TempDir folder;
  const auto path = folder / "program.js";
  write_file(path, program);
  NodeRun run;
  const std::string command = "node '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace orbitnest::testing
