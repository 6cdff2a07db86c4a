// Starting and stopping the engine on Debian's Chromium: the application's switches reach the
// engine, the DevTools port serves a second client, the UI and io threads carry tasks, and no
// engine process outlives shutdown, a failed start or a termination signal.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;
using testing::run_loop_until;
using testing::task_of;

struct RecordingHandler : BrowserProcessHandler {
  std::atomic<int> calls{0};
  std::atomic<bool> on_ui{false};
  void on_context_initialized() override {
    on_ui = currently_on(ThreadId::ui);
    ++calls;
  }
};

struct RecordingApp : App {
  std::string proxy;
  std::string process_type = "(not called)";
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  void on_before_command_line_processing(const std::string& type,
                                         CommandLine* command_line) override {
    process_type = type;
    if (!proxy.empty())
      command_line->append_switch_with_value("proxy-server", proxy);
  }
  std::shared_ptr<BrowserProcessHandler> get_browser_process_handler() override { return handler; }
};

// Ends the engine even when an assertion left the test early. Made before the test's own
// start, it also ends an engine that other tests of this executable left running.
struct ShutdownGuard {
  ShutdownGuard() { shutdown(); }
  ~ShutdownGuard() { shutdown(); }
};

TEST(EngineStart, RunsChromiumWithTheApplicationsSwitchesAndStopsIt) {
  testing::TempDir folder;
  testing::HttpTestServer proxy;
  proxy.set_fallback([](const testing::RecordedRequest&) {
    return testing::ScriptedResponse::text("<title>through the proxy</title>");
  });
  auto app = std::make_shared<RecordingApp>();
  app->proxy = "127.0.0.1:" + std::to_string(proxy.port());
  Settings settings;
  settings.no_sandbox = true;
  settings.cache_path = (folder / "profile").string();
  settings.root_cache_path = folder.path().string();
  settings.remote_debugging_port = testing::free_loopback_port();

  ASSERT_TRUE(load_library(""));
  ShutdownGuard guard;
  ASSERT_TRUE(
      initialize(MainArgs{{"/opt/ob/orbitnest", "--url=http://start.test/"}}, settings, app));
  EXPECT_EQ(app->process_type, "");
  EXPECT_FALSE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, settings, app))
      << "one engine per process";

  auto global = CommandLine::get_global();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->get_switch_value("url"), "http://start.test/");
  EXPECT_EQ(global->get_switch_value("proxy-server"), app->proxy);

  // The handler is told on the UI thread, once the loop runs.
  EXPECT_EQ(app->handler->calls, 0);
  ASSERT_TRUE(run_loop_until([&] { return app->handler->calls > 0; }));
  EXPECT_TRUE(app->handler->on_ui);

  // A made-up host can only load through the proxy switch the application appended.
  WindowInfo info;
  info.width = 400;
  info.height = 300;
  auto client = std::make_shared<testing::EngineTestClient>();
  ASSERT_TRUE(BrowserHost::create_browser(info, client, "http://made-up.test/page", {}, nullptr));
  auto proxied_page = [&] {
    for (const auto& request : proxy.requests())
      if (request.target == "http://made-up.test/page")
        return true;
    return false;
  };
  EXPECT_TRUE(testing::poll_until(proxied_page, 20s, 50ms));

  // A second client finds the page on the DevTools port.
  const std::string list_url =
      "http://127.0.0.1:" + std::to_string(settings.remote_debugging_port) + "/json/list";
  EXPECT_TRUE(testing::poll_until(
      [&] {
        auto reply = http::get(list_url);
        return reply && reply->body.find("http://made-up.test/page") != std::string::npos;
      },
      5s, 50ms));

  EXPECT_FALSE(testing::processes_mentioning(settings.cache_path).empty());
  shutdown();
  EXPECT_TRUE(testing::processes_mentioning(settings.cache_path).empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "profile" / "Local State"));
  EXPECT_EQ(CommandLine::get_global(), nullptr);
  EXPECT_FALSE(post_task(ThreadId::ui, task_of([] {})));
  EXPECT_FALSE(post_task(ThreadId::io, task_of([] {})));
  shutdown();  // a second shutdown does nothing
}

// A page asked for just as its engine stops is answered (with an error) after the engine's
// records were cleared; that answer must not cost the next engine the pages it makes.
TEST(EngineStart, APageAskedForAsTheEngineStopsCostsTheNextEngineNothing) {
  ShutdownGuard guard;
  testing::HttpTestServer server;
  server.on("/page", testing::ScriptedResponse::text("<title>page</title>"));
  WindowInfo info;
  info.width = 800;
  info.height = 600;
  {
    ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, nullptr));
    auto client = std::make_shared<testing::EngineTestClient>();
    ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/page"), {}, nullptr));
    shutdown();
  }
  ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, nullptr));
  auto client = std::make_shared<testing::EngineTestClient>();
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/page"), {}, nullptr));
    testing::require_loop_until(
        [&] { return client->browsers().size() > static_cast<std::size_t>(page); },
        "page " + std::to_string(page + 1) + " of the new engine", 20s);
  }
}

TEST(EngineStart, TasksReachTheirThreadsFromAnyThread) {
  auto app = std::make_shared<RecordingApp>();
  ShutdownGuard guard;
  ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, app));

  std::atomic<bool> io_ran_on_io{false};
  std::atomic<bool> ui_ran_on_ui{false};
  std::atomic<bool> delayed_ran{false};
  const auto posted_at = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration delayed_after{};
  std::thread worker([&] {
    post_task(ThreadId::io, task_of([&] {
                io_ran_on_io = currently_on(ThreadId::io) && !currently_on(ThreadId::ui);
                // From the io thread back to the UI thread, as the request filter's callers do.
                post_task(ThreadId::ui,
                          task_of([&] { ui_ran_on_ui = currently_on(ThreadId::ui); }));
              }));
    post_delayed_task(ThreadId::ui, task_of([&] {
                        delayed_after = std::chrono::steady_clock::now() - posted_at;
                        delayed_ran = true;
                      }),
                      150);
  });
  worker.join();
  ASSERT_TRUE(run_loop_until([&] { return ui_ran_on_ui && delayed_ran; }));
  EXPECT_TRUE(io_ran_on_io);
  EXPECT_GE(delayed_after, 150ms);
}

// An engine at work for longer than a stuck one is given (a machine busy with other work starts
// it slowly) is waited for; one that does nothing at all is given up on.
TEST(EngineStart, AnEngineSlowToStartIsWaitedForWhileItWorksAndAStuckOneIsNot) {
  struct Case {
    const char* what;
    const char* script;
    bool starts;
  };
  const Case cases[] = {
      {"slow", "end=$(( $(date +%s) + 75 ))\nwhile [ \"$(date +%s)\" -lt \"$end\" ]; do :; done\n"
               "exec /usr/bin/chromium \"$@\"\n", true},
      {"stuck", "exec sleep 600\n", false},
  };
  shutdown();
  testing::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto engine = folder / c.what;
    std::ofstream(engine) << "#!/bin/sh\n" << c.script;
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    ::setenv("ORBITNEST_CHROMIUM", engine.c_str(), 1);
    ASSERT_TRUE(load_library(""));
    {
      ShutdownGuard guard;
      EXPECT_EQ(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, nullptr),
                c.starts);
    }
    ::unsetenv("ORBITNEST_CHROMIUM");
  }
}

TEST(EngineStart, AMissingOrBrokenEngineFailsTheStart) {
  struct Case {
    const char* engine;
    bool loads;
  };
  shutdown();
  for (const Case& c : {Case{"/nonexistent/chromium", false}, Case{"/bin/false", true}}) {
    ::setenv("ORBITNEST_CHROMIUM", c.engine, 1);
    EXPECT_EQ(load_library(""), c.loads) << c.engine;
    EXPECT_FALSE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{}, nullptr)) << c.engine;
    EXPECT_FALSE(post_task(ThreadId::ui, task_of([] {}))) << c.engine;
    EXPECT_EQ(CommandLine::get_global(), nullptr);
    ::unsetenv("ORBITNEST_CHROMIUM");
  }
  // The engine starts again afterwards.
  ShutdownGuard guard;
  ASSERT_TRUE(load_library(""));
  EXPECT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, nullptr));
}

// A profile folder the engine cannot write stops the start with an error naming the folder,
// rather than an engine that gives up or falls back to a profile of its own. Both folders fail
// for root too, whom mode bits do not stop: one under a plain file, and one in /proc.
TEST(EngineStart, AProfileFolderThatCannotBeWrittenFailsTheStartNamingIt) {
  testing::TempDir folder;
  testing::write_file(folder / "plain", "not a folder");
  struct Case {
    std::string profile;
    const char* says;
  };
  shutdown();
  for (const Case& c : {Case{(folder / "plain" / "profile").string(), "cannot be made"},
                        Case{"/proc/self", "cannot be written"}}) {
    SCOPED_TRACE(c.profile);
    ASSERT_TRUE(load_library(""));
    ::testing::internal::CaptureStderr();
    const bool started = initialize(MainArgs{{"/opt/ob/orbitnest"}},
                                    Settings{.no_sandbox = true, .cache_path = c.profile}, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (started)
      shutdown();
    EXPECT_FALSE(started);
    EXPECT_NE(said.find("profile folder " + c.profile + " " + c.says), std::string::npos) << said;
  }
}

// The body of the child process below: a browser process's life on this layer, until a
// termination signal quits its loop.
TEST(EngineStartChild, RunsUntilSignalled) {
  const char* marker = std::getenv("ORBITNEST_ENGINE_TEST_MARKER");
  if (marker == nullptr)
    GTEST_SKIP() << "only run as the child of EngineStart.ATerminationSignalQuitsCleanly";
  struct MarkingHandler : BrowserProcessHandler {
    std::string marker;
    void on_context_initialized() override { std::ofstream(marker) << "ready"; }
  };
  struct ChildApp : App {
    std::shared_ptr<MarkingHandler> handler = std::make_shared<MarkingHandler>();
    std::shared_ptr<BrowserProcessHandler> get_browser_process_handler() override {
      return handler;
    }
  };
  auto app = std::make_shared<ChildApp>();
  app->handler->marker = marker;
  Settings settings;
  settings.no_sandbox = true;
  settings.cache_path = std::getenv("ORBITNEST_ENGINE_TEST_PROFILE");
  ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, settings, app));
  run_message_loop();
  shutdown();
}

// A browser process of its own on this layer (the test above), its engine started once
// `ready()`; killed when it is still running as the object goes.
class ChildProcess {
 public:
  // `temporary` becomes its TMPDIR when given.
  explicit ChildProcess(const testing::TempDir& folder, const std::filesystem::path& temporary = {})
      : marker_((folder / "ready").string()), profile_((folder / "profile").string()) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (temporary.empty() || !std::string_view(*e).starts_with("TMPDIR="))
        env.emplace_back(*e);
    if (!temporary.empty())
      env.push_back("TMPDIR=" + temporary.string());
    env.push_back("ORBITNEST_ENGINE_TEST_MARKER=" + marker_);
    env.push_back("ORBITNEST_ENGINE_TEST_PROFILE=" + profile_);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=EngineStartChild.RunsUntilSignalled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
      pid_ = -1;
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool ready() const {
    return pid_ > 0 &&
           testing::poll_until([&] { return std::filesystem::exists(marker_); }, 60s);
  }
  // Sends the signal and gives the exit status (waitpid's).
  int end_with(int signal_number) {
    ::kill(pid_, signal_number);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
      status = -1;
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }
  const std::string& profile() const { return profile_; }

 private:
  std::string marker_;
  std::string profile_;
  pid_t pid_ = -1;
};

TEST(EngineStart, ATerminationSignalQuitsCleanly) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    testing::TempDir folder;
    ChildProcess child(folder);
    ASSERT_GT(child.pid(), 0);
    EXPECT_TRUE(child.ready()) << "the child's engine never became ready";
    EXPECT_FALSE(testing::processes_mentioning(child.profile()).empty());
    const int status = child.end_with(signal_number);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal_number;
    EXPECT_TRUE(testing::processes_mentioning(child.profile()).empty())
        << "signal " << signal_number;
  }
}

// The folders of ours a process holds open (its engine's download and temporary folders).
std::vector<std::filesystem::path> folders_held_by(pid_t pid) {
  std::vector<std::filesystem::path> held;
  std::error_code error;
  const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (std::filesystem::directory_iterator it(fds, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(it->path(), unreadable);
    const auto name = target.filename().string();
    if (!unreadable && (name.starts_with("orbitnest-downloads-") ||
                        name.starts_with("orbitnest-engine-temp-")))
      held.push_back(target);
  }
  std::sort(held.begin(), held.end());
  return held;
}

// What lies directly in a folder, by name.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An engine's folders in the temporary folder last as long as the process that started it: a
// start removes at once those a killed process (or one whose engine was killed with it) left,
// and leaves those a running process holds; the engine's own temporary files (its singleton
// socket's folder) go in a folder of ours, never in the temporary folder itself.
TEST(EngineStart, TemporaryFoldersLastAsLongAsTheirProcess) {
  shutdown();
  testing::TempDir temporary;
  testing::TempDir killed_folder;
  testing::TempDir running_folder;
  ChildProcess killed(killed_folder, temporary.path());
  ChildProcess running(running_folder, temporary.path());
  ASSERT_TRUE(killed.ready() && running.ready()) << "a child's engine never became ready";
  const auto left_behind = folders_held_by(killed.pid());
  const auto held = folders_held_by(running.pid());
  ASSERT_EQ(left_behind.size(), 2u);
  ASSERT_EQ(held.size(), 2u);
  for (const auto& folder : held) {
    EXPECT_EQ(folder.parent_path(), temporary.path());
    if (folder.filename().string().starts_with("orbitnest-engine-temp-")) {
      const auto inside = names_in(folder);
      EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [](const std::string& name) {
        return name.starts_with("org.chromium.");
      })) << "the engine's singleton folder is not in its temporary folder";
    }
  }
  // Besides the engines' folders, only the children's test homes.
  for (const auto& name : names_in(temporary.path()))
    EXPECT_TRUE(name.starts_with("orbitnest-downloads-") ||
                name.starts_with("orbitnest-engine-temp-") || name.starts_with("orbitnest-test-"))
        << name << " lies in the temporary folder itself";
  killed.end_with(SIGKILL);
  for (const auto& folder : left_behind)
    EXPECT_TRUE(std::filesystem::exists(folder)) << folder;

  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  {
    ShutdownGuard guard;
    ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, Settings{.no_sandbox = true}, nullptr));
    for (const auto& folder : left_behind)
      EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    for (const auto& folder : held)
      EXPECT_TRUE(std::filesystem::exists(folder)) << folder;
    const auto own = folders_held_by(::getpid());
    EXPECT_EQ(own.size(), 2u);
    for (const auto& folder : own)
      EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    shutdown();
    for (const auto& folder : own)
      EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  }
  if (before)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  const int status = running.end_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& folder : held)
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  for (const auto& name : names_in(temporary.path()))
    EXPECT_TRUE(name.starts_with("orbitnest-test-")) << name << " outlived the processes that made it";
}

}  // namespace
}  // namespace orbitnest::cef
