/*
 * Spawns a child whose standard output and error are tied to two pipes, collects both streams,
 * then reaps it. The order matters: the parent closes its own write ends after spawning, reads
 * until both pipes end, and only then waits for the status. A pipe ends when its last write end
 * closes, so a descendant of the child that keeps one open prolongs the call.
 */
#include "platform/process/run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbitnest::process {
namespace {

// Closes whatever is still open on every return path. An end closed by hand must be set to -1, or
// it would be closed twice.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

Result<void> open_pipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec keeps the pipe's original descriptors out of the child; the dup2 copies lack the
  // flag and survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
  pipe.read_end = fds[0];
  pipe.write_end = fds[1];
  return {};
}

// Reads both pipes until both are closed, so a program that fills one while we wait on the
// other cannot stall.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll() ignores negative descriptors, so a finished stream drops out while the other goes
        // on. A read error counts as the end too.
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& arguments) {
  Pipe out, err;
  OB_TRY(open_pipe(out));
  OB_TRY(open_pipe(err));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and need not set errno.
  if (spawned != 0) return system_error(spawned);

  ::close(out.write_end);
  out.write_end = -1;
  ::close(err.write_end);
  err.write_end = -1;

  ProcessOutput output;
  drain(out.read_end, err.read_end, output.stdout_text, output.stderr_text);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return system_error(errno);
  }
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace orbitnest::process
