/*
 * Turns SIGINT and SIGTERM into calls on an ordinary thread by way of a pipe. The constructor
 * publishes the pipe's write end and starts the watcher before it installs the handlers, so a
 * signal always finds the pipe ready. The pipe's descriptor and the earlier handlers are
 * file-wide, because a handler is passed no object; two instances alive at once would overwrite
 * each other's.
 */
#include "app/quit_signals.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace orbitnest::app {
namespace {

// The pipe the handler writes to; -1 while no QuitOnSignals lives.
std::atomic<int> g_signal_pipe{-1};
struct sigaction g_previous_int;
struct sigaction g_previous_term;

constexpr char kSignalByte = 's';
constexpr char kStopByte = 'x';

void on_quit_signal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const int fd = g_signal_pipe.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &kSignalByte, 1);
  }
  errno = saved_errno;
}

struct sigaction quit_action() {
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return action;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  // Close-on-exec: the engine's processes must not inherit the pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the signal pipe");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_signal_pipe.store(write_fd_);
  watcher_ = std::thread([this] { watch(); });

  const struct sigaction action = quit_action();
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
}

void QuitOnSignals::take_over() {
  // The old handlers are not saved here: the destructor must restore those from before the
  // constructor.
  const struct sigaction action = quit_action();
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  g_signal_pipe.store(-1);
  // Signal bytes already queued are read first; the join then keeps the descriptors and on_signal_
  // alive until the watcher is done.
  [[maybe_unused]] const ssize_t written = ::write(write_fd_, &kStopByte, 1);
  watcher_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

void QuitOnSignals::watch() {
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(read_fd_, &byte, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || byte == kStopByte)
      return;
    requested_.store(true);
    if (on_signal_)
      on_signal_();
  }
}

}  // namespace orbitnest::app
