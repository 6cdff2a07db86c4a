#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/appkit/draw/raster.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::testing {

std::optional<Xvfb> Xvfb::start(int width, int height, std::string& why, const std::vector<std::string>& options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // No auto-repeat: a key the tests press is held only as long as they say, even when the
  // release comes late on a busy machine (a repeated Return would answer a question twice).
  std::vector<const char*> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                                   "-noreset", "-r"};
  for (const std::string& option : options) argv.push_back(option.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 3);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it takes connections, and the pipe closes when it ends
  // without: that is waited for, not a time, as a loaded machine starts it late. The limit only
  // ends a wait for a server that hangs.
  const auto limit = scaled(std::chrono::seconds(60));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string number;
  bool ended = false;
  pollfd p{fds[0], POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why = ended ? "Xvfb did not start (is the xvfb package installed?)"
                : "Xvfb took no connections within " + std::to_string(limit.count() / 1000) + " s";
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return std::nullopt;
  }
  return Xvfb(pid, ":" + number);
}

Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) {
  other.pid_ = -1;
}

Xvfb::~Xvfb() {
  kill_server();
}

void Xvfb::kill_server() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Xvfb::run(const std::string& command) const {
  std::string out;
  FILE* pipe = popen(("DISPLAY=" + display_ + " " + command).c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

appkit::draw::Bitmap Xvfb::capture() const {
  const std::string png = run("import -window root png:- 2>/dev/null");
  auto bitmap = appkit::draw::decode_png(std::vector<uint8_t>(png.begin(), png.end()));
  return bitmap ? *bitmap : appkit::draw::Bitmap{};
}

}  // namespace orbitnest::testing
