#pragma once

// Runs a JavaScript program in Node.js, a real script engine, so that tests can check that
// generated page scripts parse and do what they should (against small stand-ins for the DOM).

#include <string>
#include <string_view>

namespace orbitnest::testing {

struct NodeRun {
  int exit_code = -1;
  std::string output;  // standard output
};

// Writes `program` to a temporary file and runs "node" on it; standard error goes to the
// test's own standard error.
NodeRun run_node(std::string_view program);

}  // namespace orbitnest::testing
