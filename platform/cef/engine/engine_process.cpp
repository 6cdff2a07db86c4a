#include "platform/cef/engine/engine_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cef/engine/held_folder.h"

extern char** environ;

namespace orbitnest::cef::detail {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The engine's group for the signal handlers, which may only read an atomic.
std::atomic<pid_t> g_engine_group{0};
std::atomic<bool> g_terminate_requested{false};
std::atomic<void (*)()> g_on_terminate{nullptr};
int g_signal_pipe[2] = {-1, -1};
std::thread g_signal_watcher;
std::mutex g_signal_mutex;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous_termination[std::size(kTerminationSignals)];
struct sigaction g_previous_crash[std::size(kCrashSignals)];

void kill_group_now() {
  const pid_t group = g_engine_group.load();
  if (group > 0)
    ::kill(-group, SIGKILL);
}

void on_termination_signal(int signal_number) {
  if (g_terminate_requested.exchange(true) || g_signal_pipe[1] < 0) {
    // Asked twice (or nobody listens): end everything now.
    kill_group_now();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  const char byte = 't';
  [[maybe_unused]] auto ignored = ::write(g_signal_pipe[1], &byte, 1);
}

void on_crash_signal(int signal_number) {
  kill_group_now();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The engine's temporary folder (TMPDIR in its environment): held by this process for as long
// as the engine runs, so that no other start takes it for an abandoned one.
struct EngineTemporaryFolder {
  std::mutex mutex;
  pid_t engine = -1;
  std::optional<HeldFolder> folder;
};

EngineTemporaryFolder& engine_temporary_folder() {
  static auto* held = new EngineTemporaryFolder;
  return *held;
}

// A folder of ours for the engine's own temporary files; none (the engine then uses the
// temporary folder itself) when it cannot be made.
std::optional<HeldFolder> make_engine_temporary_folder() {
  const auto parent = temporary_parent();
  remove_abandoned_folders(parent);
  auto made = HeldFolder::make(parent, kEngineTemporaryFolderPrefix);
  if (!made)
    return std::nullopt;
  return std::move(*made);
}

// Removes the folder of the engine given, or of whichever engine when none is.
void release_engine_temporary_folder(std::optional<pid_t> engine) {
  auto& held = engine_temporary_folder();
  std::lock_guard lock(held.mutex);
  if (!engine || *engine == held.engine)
    held.folder.reset();
}

void kill_group_at_exit() {
  kill_group_now();
  release_engine_temporary_folder(std::nullopt);
}

// What the guardian sends nothing but: the engine was ended by us, and the guardian may go.
constexpr char kGuardianDismissed = 'x';

// The guardian's whole life, in the child of a fork of a threaded process: plain system calls
// only. It learns the engine's process id, then waits for this process's word; when its end of
// the pipe closes without one, this process is gone and the engine's group is ended.
[[noreturn]] void run_guardian(int from_browser) {
  ::setpgid(0, 0);  // the terminal's signals to our group are ours to handle, not its
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
    ::signal(signal_number, SIG_IGN);
  // Nothing of ours stays open in it: the engine's pipe would not close with us otherwise.
  if (from_browser > 0)
    ::close_range(0, static_cast<unsigned>(from_browser) - 1, 0);
  ::close_range(static_cast<unsigned>(from_browser) + 1, ~0U, 0);
  pid_t engine = -1;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&engine);
  while (got < sizeof engine) {
    const ssize_t n = ::read(from_browser, bytes + got, sizeof engine - got);
    if (n < 0 && errno == EINTR)
      continue;
    // Gone before the engine was started: the engine's own parent-death signal ends it.
    if (n <= 0)
      ::_exit(0);
    got += static_cast<std::size_t>(n);
  }
  char word = 0;
  ssize_t n = 0;
  do {
    n = ::read(from_browser, &word, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && word == kGuardianDismissed)
    ::_exit(0);
  if (engine > 0)
    ::kill(-engine, SIGKILL);
  ::_exit(0);
}

}  // namespace

Result<std::string> find_engine_binary(const std::string& hint) {
  if (is_executable_file(hint))
    return hint;
  if (const char* forced = std::getenv("ORBITNEST_CHROMIUM"); forced && *forced) {
    if (is_executable_file(forced))
      return std::string(forced);
    return Error(std::string("ORBITNEST_CHROMIUM names no executable engine: ") + forced);
  }
  const char* path = std::getenv("PATH");
  std::string search = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string::npos)
      end = search.size();
    std::string folder = search.substr(begin, end - begin);
    if (folder.empty())
      folder = ".";
    const std::string candidate = folder + "/chromium";
    if (is_executable_file(candidate))
      return candidate;
    begin = end + 1;
  }
  return Error(
      "the engine (chromium) is not installed: no executable \"chromium\" on the search path");
}

Result<EngineProcess> spawn_engine(const std::string& binary,
                                   const std::vector<std::string>& arguments) {
  int to_engine[2];
  int from_engine[2];
  if (::pipe2(to_engine, O_CLOEXEC) != 0)
    return system_error(errno).context("could not make the engine's pipe");
  if (::pipe2(from_engine, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(to_engine[0]);
    ::close(to_engine[1]);
    return system_error(saved).context("could not make the engine's pipe");
  }

  EngineProcess process;
  std::optional<HeldFolder> temporary = make_engine_temporary_folder();
  std::string log_template =
      temporary ? (temporary->path() / "engine.log").string()
                : (temporary_parent() / "orbitnest-engine-XXXXXX.log").string();
  const int log_fd = temporary
                         ? ::open(log_template.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                         : ::mkostemps(log_template.data(), 4, O_CLOEXEC);
  if (log_fd >= 0)
    process.log_path = log_template;

  // Everything the child needs is built before fork: only plain system calls are safe between
  // fork and exec in a threaded process.
  std::vector<std::string> args;
  args.push_back(binary);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (!std::string_view(*variable).starts_with("TMPDIR="))
      environment.emplace_back(*variable);
  if (temporary)
    environment.push_back("TMPDIR=" + temporary->path().string());
  std::vector<char*> envp;
  for (auto& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  // The guardian goes first: whenever this process dies from here on, the engine does too.
  int guard[2] = {-1, -1};
  pid_t guardian = -1;
  if (::pipe2(guard, O_CLOEXEC) == 0) {
    guardian = ::fork();
    if (guardian == 0)
      run_guardian(guard[0]);
    ::close(guard[0]);
    if (guardian < 0) {
      ::close(guard[1]);
      guard[1] = -1;
    }
  }

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int saved = errno;
    for (int fd : {to_engine[0], to_engine[1], from_engine[0], from_engine[1], log_fd})
      if (fd >= 0)
        ::close(fd);
    EngineProcess unstarted;
    unstarted.guardian = guardian;
    unstarted.guardian_fd = guard[1];
    dismiss_guardian(unstarted);
    return system_error(saved).context("could not start the engine");
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Move the pipe ends out of the way before placing them on 3 and 4.
    const int engine_reads = ::fcntl(to_engine[0], F_DUPFD, 10);
    const int engine_writes = ::fcntl(from_engine[1], F_DUPFD, 10);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (engine_reads < 0 || engine_writes < 0 || null_fd < 0)
      ::_exit(127);
    ::dup2(null_fd, STDIN_FILENO);
    const int output = log_fd >= 0 ? log_fd : null_fd;
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::dup2(engine_reads, 3);
    ::dup2(engine_writes, 4);
    ::close_range(5, ~0U, 0);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from this side, so the group exists before we might kill it
  ::close(to_engine[0]);
  ::close(from_engine[1]);
  if (log_fd >= 0)
    ::close(log_fd);
  process.pid = pid;
  process.guardian = guardian;
  process.guardian_fd = guard[1];
  if (guard[1] >= 0) {
    [[maybe_unused]] auto ignored = ::write(guard[1], &pid, sizeof pid);
  }
  process.to_engine_fd = to_engine[1];
  process.from_engine_fd = from_engine[0];
  g_engine_group = pid;
  {
    auto& held = engine_temporary_folder();
    std::lock_guard lock(held.mutex);
    held.engine = pid;
    held.folder = std::move(temporary);
  }
  static std::once_flag at_exit_once;
  std::call_once(at_exit_once, [] { std::atexit(kill_group_at_exit); });
  return process;
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD))
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

// Whether a process of group `group` is still running (an ended one waiting to be reaped is not).
bool group_has_living_member(pid_t group) {
  if (::kill(-group, 0) != 0)
    return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat))
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    char state = 0;
    long parent = 0, process_group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &process_group) != 3)
      continue;
    if (process_group == group && state != 'Z' && state != 'X')
      return true;
  }
  return false;
}

}  // namespace

void kill_engine_group(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The helpers of the group are reaped by init, which may take its time: a helper that has
  // ended holds nothing, so only the living ones are waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (group_has_living_member(pid) && std::chrono::steady_clock::now() < deadline) {
    ::kill(-pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_t expected = pid;
  g_engine_group.compare_exchange_strong(expected, 0);
  release_engine_temporary_folder(pid);
}

void dismiss_guardian(EngineProcess& process) {
  if (process.guardian_fd >= 0) {
    [[maybe_unused]] auto ignored = ::write(process.guardian_fd, &kGuardianDismissed, 1);
    ::close(process.guardian_fd);
    process.guardian_fd = -1;
  }
  if (process.guardian > 0) {
    int status = 0;
    while (::waitpid(process.guardian, &status, 0) < 0 && errno == EINTR) {
    }
    process.guardian = -1;
  }
}

Result<void> prepare_profile_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return Error("the engine's profile folder " + folder.string() +
                 " cannot be made: " + error.message());
  std::string probe = (folder / ".orbitnest-write-check-XXXXXX").string();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    return Error("the engine's profile folder " + folder.string() +
                 " cannot be written: " + system_error(errno).message());
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string tail_of_log(const std::filesystem::path& path) {
  if (path.empty())
    return {};
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

void install_signal_handlers(pid_t engine_group, void (*on_terminate)()) {
  std::lock_guard lock(g_signal_mutex);
  g_engine_group = engine_group;
  g_on_terminate = on_terminate;
  g_terminate_requested = false;
  if (g_signal_watcher.joinable())
    return;
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  } else {
    const int read_fd = g_signal_pipe[0];
    g_signal_watcher = std::thread([read_fd] {
      char byte = 0;
      while (true) {
        const ssize_t got = ::read(read_fd, &byte, 1);
        if (got < 0 && errno == EINTR)
          continue;
        if (got <= 0 || byte == 'x')
          return;
        if (auto callback = g_on_terminate.load())
          callback();
      }
    });
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_termination_signal;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    ::sigaction(kTerminationSignals[i], &action, &g_previous_termination[i]);
  action.sa_handler = on_crash_signal;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    ::sigaction(kCrashSignals[i], &action, &g_previous_crash[i]);
}

void remove_signal_handlers() {
  std::lock_guard lock(g_signal_mutex);
  if (!g_signal_watcher.joinable())
    return;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    ::sigaction(kTerminationSignals[i], &g_previous_termination[i], nullptr);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    ::sigaction(kCrashSignals[i], &g_previous_crash[i], nullptr);
  const char stop = 'x';
  [[maybe_unused]] auto ignored = ::write(g_signal_pipe[1], &stop, 1);
  g_signal_watcher.join();
  const int read_fd = g_signal_pipe[0];
  const int write_fd = g_signal_pipe[1];
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
  ::close(read_fd);
  ::close(write_fd);
  g_on_terminate = nullptr;
}

}  // namespace orbitnest::cef::detail
