// The process entry of the browser and of every engine sub-process.

#include <cstdio>
#include <string>
#include <vector>

#include "app/process_entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const auto exit = orbitnest::app::run_process(args, orbitnest::app::real_engine(),
                                                orbitnest::app::running_executable());
  if (!exit.message.empty())
    std::fprintf(stderr, "%s\n", exit.message.c_str());
  return exit.status;
}
