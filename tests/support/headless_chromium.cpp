/*
 * Launches Chromium with fork and execve, waits for the port it publishes, and takes its process
 * group down again. start() builds the arguments and environment, forks, then polls the profile
 * folder until the port and browser path can be read; shared() keeps one such instance and
 * replaces it once running() finds it gone. g_group repeats the group id outside the object,
 * because a signal handler has no instance to ask. While pid_ is positive the destructor kills the
 * group; once running() or kill() has reaped the process it is -1 and further calls do nothing.
 */
#include "tests/support/headless_chromium.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/wait_scale.h"

extern char** environ;

namespace orbitnest::testing {

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
// Generous: a cold start is well under a second, but the machine is shared with other builds.
constexpr auto kStartTimeout = std::chrono::seconds(60);

// The running browser's process group, for the crash handlers below.
std::atomic<pid_t> g_group{0};

// Restores the default action and raises the signal again, so the test process still ends with the
// signal that hit it.
void kill_group_and_reraise(int signal_number) {
  const pid_t group = g_group.load();
  // Zero must not reach kill(): a target of 0 means the caller's own process group.
  if (group > 0)
    ::kill(-group, SIGKILL);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_crash_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP})
      ::signal(s, kill_group_and_reraise);
  });
}

// Returns at most the last 2000 bytes: a 5000-byte log yields bytes 3000 to 4999, a file that
// can't be opened yields an empty string.
std::string tail_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

HeadlessChromium& HeadlessChromium::shared() {
  static std::unique_ptr<HeadlessChromium> browser;
  if (!browser || !browser->running()) {
    browser.reset();
    auto started = start();
    if (!started) {
      ADD_FAILURE() << "could not start headless Chromium: "
                    << started.error().to_multiline_string();
      throw std::runtime_error("headless Chromium did not start");
    }
    browser = std::move(started).value();
  }
  return *browser;
}

Result<std::unique_ptr<HeadlessChromium>> HeadlessChromium::start() {
  if (::access(kChromium, X_OK) != 0)
    return Error(
        "Chromium is not installed at /usr/bin/chromium (scripts/install-deps installs it)");
  install_crash_handlers();

  // pid_ is still -1 here, so an early return before the fork destroys the object without killing
  // anything.
  std::unique_ptr<HeadlessChromium> browser(new HeadlessChromium());
  browser->profile_ = std::make_unique<TempDir>();
  const auto root = browser->profile_->path();
  const auto profile = root / "profile";
  const auto home = root / "home";
  std::filesystem::create_directories(profile);
  std::filesystem::create_directories(home);
  const auto log_path = root / "chromium.log";

  // Everything the child needs is built before fork: between fork and exec only plain system
  // calls are safe in a threaded process.
  std::vector<std::string> args = {
      kChromium,
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--remote-allow-origins=*",
      "--user-data-dir=" + profile.string(),
      "--remote-debugging-port=0",
      "about:blank",
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Removed rather than overridden, since a lookup in a block with duplicate names usually stops
    // at the first one.
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_"))
      continue;
    env.push_back(entry);
  }
  // The browser writes nothing into the test's home: it gets a home of its own.
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  // These pointers refer into the strings of `args` and `env`, so neither vector may change from
  // here until execve.
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // O_CLOEXEC closes this descriptor at exec; the copies dup2 makes on stdout and stderr don't
  // inherit the flag and stay open.
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0)
    return system_error(errno).context("could not create the Chromium log");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log_fd);
    return system_error(errno).context("fork failed");
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent id reveals that case.
    if (::getppid() != parent)
      ::_exit(127);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0)
      ::dup2(null_fd, STDIN_FILENO);
    ::execve(kChromium, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log_fd);
  ::setpgid(pid, pid);  // also from this side, so the group exists before we might kill it
  // From here on each error return kills the browser through the destructor.
  browser->pid_ = pid;
  g_group = pid;

  const auto active_port_file = profile / "DevToolsActivePort";
  const auto deadline = std::chrono::steady_clock::now() + scaled(kStartTimeout);
  while (true) {
    std::ifstream in(active_port_file);
    std::string port_line, path_line;
    // The file may not exist yet or may lack its second line; either way the next round tries
    // again. Lines "41873" and "/devtools/browser/ab" make browser_ws_url() end in
    // ":41873/devtools/browser/ab".
    if (in && std::getline(in, port_line) && std::getline(in, path_line) && !path_line.empty()) {
      browser->port_ = static_cast<std::uint16_t>(std::stoi(port_line));
      browser->browser_path_ = path_line;
      return browser;
    }
    // Also catches a failed execve, where the child leaves with 127. The log tail is read before
    // `browser` and its TempDir are destroyed.
    if (!browser->running())
      return Error("Chromium exited during start-up; its output ends with:\n" + tail_of(log_path));
    if (std::chrono::steady_clock::now() > deadline)
      return Error("Chromium wrote no DevToolsActivePort in time; its output ends with:\n" +
                   tail_of(log_path));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HeadlessChromium::~HeadlessChromium() {
  kill();
}

std::string HeadlessChromium::browser_ws_url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + browser_path_;
}

std::string HeadlessChromium::http_base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Not const, because asking also reaps: waitpid returns 0 while the process lives and its id once
// it has ended. After that the id may be reused by the system, hence the reset to -1.
bool HeadlessChromium::running() {
  if (pid_ <= 0)
    return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // The main process is gone; take its helpers with it.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  return true;
}

void HeadlessChromium::kill() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // The main process must be reaped before the loop below: a zombie still counts as a group
    // member, and the probe with signal 0 would go on succeeding until the deadline.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Helpers of the group are reaped by init; wait until none is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(-pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      ::kill(-pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Another instance from start() may have registered its own group since; that entry must stay.
    if (g_group.load() == pid_)
      g_group = 0;
    pid_ = -1;
  }
}

}  // namespace orbitnest::testing
