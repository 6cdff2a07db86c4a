#include "tests/support/browser_program.h"

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool is_process_id(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<std::string> processes_mentioning(const std::string& marker, pid_t except) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (!is_process_id(name) || std::stoi(name) == except || std::stoi(name) == ::getpid())
      continue;
    std::string command_line;
    try {
      command_line = read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;
    }
    for (char& c : command_line) {
      if (c == '\0')
        c = ' ';
    }
    if (command_line.find(marker) != std::string::npos)
      found.push_back(command_line);
  }
  return found;
}

BrowserProgram::BrowserProgram(const fs::path& program,
                               const fs::path& home,
                               std::uint16_t port,
                               std::vector<std::string> arguments,
                               std::vector<std::pair<std::string, std::string>> environment)
    : home_(home) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return;
  environment.insert(environment.begin(), {{"HOME", home.string()},
                                           {"XDG_DATA_HOME", (home / ".local/share").string()},
                                           {"ORBITNEST_CDP_PORT", std::to_string(port)}});
  arguments.insert(arguments.begin(), program.string());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    for (const auto& [name, value] : environment)
      ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
}

BrowserProgram::~BrowserProgram() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The engine's processes carry the home folder in their profile paths.
  for (int round = 0; round < 50 && !processes_mentioning(home_.string()).empty(); ++round) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (!is_process_id(name))
        continue;
      try {
        if (read_file(entry.path() / "cmdline").find(home_.string()) != std::string::npos)
          ::kill(std::stoi(name), SIGKILL);
      } catch (...) {
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  if (out_ >= 0)
    ::close(out_);
}

std::string BrowserProgram::read_until(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (out_ >= 0 && output_.find(text) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd poll_fd{out_, POLLIN, 0};
    if (::poll(&poll_fd, 1, 200) <= 0)
      continue;
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0)
      break;
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return output_;
}

int BrowserProgram::wait_for_exit(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

}  // namespace orbitnest::testing
