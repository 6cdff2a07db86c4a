#include "tests/support/engine_loop.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cef/app.h"

namespace orbitnest::testing {

namespace {

struct FunctionTask : cef::Task {
  explicit FunctionTask(std::function<void()> f) : body(std::move(f)) {}
  void execute() override { body(); }
  std::function<void()> body;
};

}  // namespace

std::shared_ptr<cef::Task> task_of(std::function<void()> body) {
  return std::make_shared<FunctionTask>(std::move(body));
}

void require_loop_until(const std::function<bool()>& done,
                        const std::string& what,
                        std::chrono::milliseconds timeout) {
  if (!run_loop_until(done, timeout))
    wait_expired(what, scaled(timeout));
}

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
  bool met = false;
  bool over = false;
  // Code under test may end the loop itself (the last window closing does); a check still
  // queued then must not reach this call's finished frame.
  auto waiting = std::make_shared<bool>(true);
  auto check = std::make_shared<std::function<void()>>();
  *check = [&, waiting, weak = std::weak_ptr<std::function<void()>>(check)] {
    if (!*waiting)
      return;
    if (done()) {
      met = true;
      over = true;
      cef::quit_message_loop();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      over = true;
      cef::quit_message_loop();
    } else if (auto again = weak.lock()) {
      cef::post_delayed_task(cef::ThreadId::ui, task_of([again] { (*again)(); }), 5);
    }
  };
  if (!cef::post_task(cef::ThreadId::ui, task_of([check] { (*check)(); })))
    return false;
  // A loop ended by the code under test (a window that finished closing) is run again while
  // time is left: the wait is this call's, not the code's.
  while (!over) {
    cef::run_message_loop();
    if (over || std::chrono::steady_clock::now() >= deadline)
      break;
    if (!cef::post_task(cef::ThreadId::ui, task_of([] {}))) {
      // The engine went away (or was shut down) while the test waited: nothing more will come.
      std::fprintf(stderr, "run_loop_until: the engine's loop closed while the test waited\n");
      break;
    }
  }
  *waiting = false;
  return met || done();
}

void run_loop_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  // Not scaled: it waits for things that should not come, for as long as asked.
  run_loop_until([until] { return std::chrono::steady_clock::now() >= until; },
                 duration + std::chrono::seconds(5));
}

std::vector<pid_t> processes_mentioning(std::string_view text) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (read_process_file(entry.path() / "cmdline").find(text) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::string read_process_file(const std::filesystem::path& path) {
  try {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace orbitnest::testing
