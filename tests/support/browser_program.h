#pragma once

// One run of the browser program under a home folder of its own, for the tests that run the
// program itself. Whatever the test does, the program and every engine process it started
// (found by the home folder on their command lines) are ended with the object.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orbitnest::testing {

// Command lines (arguments joined by spaces) of every process but this one and `except` that
// mention `marker`.
std::vector<std::string> processes_mentioning(const std::string& marker, pid_t except = -1);

class BrowserProgram {
 public:
  // Starts `program` with HOME and the data folder under `home` and its DevTools port at
  // `port`; `environment` adds or replaces variables of the program's environment.
  BrowserProgram(const std::filesystem::path& program,
                 const std::filesystem::path& home,
                 std::uint16_t port,
                 std::vector<std::string> arguments,
                 std::vector<std::pair<std::string, std::string>> environment = {});
  ~BrowserProgram();
  BrowserProgram(const BrowserProgram&) = delete;
  BrowserProgram& operator=(const BrowserProgram&) = delete;

  // Standard output until `text` appears, the program ends or the time is up.
  std::string read_until(const std::string& text, std::chrono::seconds limit);
  // The exit status, or -1 when the program did not exit normally within the limit.
  int wait_for_exit(std::chrono::seconds limit);
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

}  // namespace orbitnest::testing
