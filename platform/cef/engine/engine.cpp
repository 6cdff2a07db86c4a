// Starting and stopping the engine: one Chromium per browser process, driven over the DevTools
// pipe, headless or, on a desktop, with windows of its own for the pages. The UI thread is the
// thread that called `initialize` (the main thread); the io thread is the one that reads the
// engine's pipe.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/appkit/run_loop.h"
#include "platform/appkit/window.h"
#include "platform/cef/app.h"
#include "platform/cef/engine/context_storage.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/port/devtools_port_relay.h"
#include "platform/cef/port/devtools_port_server.h"
#include "platform/cef/engine/engine_extension.h"
#include "platform/cef/engine/engine_preferences.h"
#include "platform/cef/engine/engine_process.h"
#include "platform/cef/engine/engine_progress.h"
#include "platform/cef/engine/engine_restart.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/engine/extension_worker.h"
#include "platform/cef/testing/test_engine.h"

namespace orbitnest::cef {

namespace detail {

namespace {

struct RunningEngine {
  EngineProcess process;
  std::shared_ptr<DevToolsPipe> pipe;
  // The DevTools port's clients on the pipe, and the port itself, served by us: the engine
  // listens on no port of its own, which any user of the machine could reach.
  std::unique_ptr<DevToolsRelay> relay;
  std::unique_ptr<DevToolsPortServer> port_server;
  // The engine's DevTools port for other clients; 0 when it has none.
  int debugging_port = 0;
  Color background_color = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// How the engine was started: what starts it again, the same, after it went away by itself.
struct EngineStart {
  std::string binary;
  std::vector<std::string> arguments;
  Color background_color = 0;
  int debugging_port = 0;
  bool windows = false;
  // A profile folder of our own when the settings gave none: every engine started uses it, and
  // it is removed at shutdown.
  std::filesystem::path temporary_profile;
};

// An engine that goes away again this soon after it started counts towards giving up, as does a
// start that fails: one that cannot run would otherwise be started over and over. Each failure
// waits longer before the next start, from the first pause on, doubling.
constexpr auto kShortLivedEngine = std::chrono::seconds(30);
constexpr int kMostStartsInARow = 3;
constexpr auto kFirstPauseAfterFailedStart = std::chrono::seconds(1);

std::mutex g_mutex;  // guards the members below
std::unique_ptr<RunningEngine> g_engine;
std::shared_ptr<CommandLine> g_command_line;
std::string g_engine_binary_hint;
// Set from `initialize` until `shutdown`.
std::optional<EngineStart> g_start;
// The engine went away by itself and none runs in its place (yet).
bool g_engine_gone = false;
// Starting the engine again: the thread that ends what is left of the lost one and starts the
// next, and the engine it started, until the UI thread takes it.
std::thread g_restarter;
std::unique_ptr<RunningEngine> g_restarted;
bool g_stop_restarting = false;
int g_failed_starts_in_a_row = 0;
std::function<void()> g_restarted_handler;
std::function<void()> g_given_up_handler;

std::atomic<std::thread::id> g_ui_thread{};

// Switches the layer itself sets: the application's own values for them would break the
// connection or the profile.
const std::set<std::string, std::less<>> kReservedSwitches = {
    "headless",       "remote-debugging-pipe",     "remote-debugging-port", "user-data-dir",
    "type",           "ozone-platform",            "no-startup-window",     "kiosk",
    "load-extension", "disable-extensions-except", "disable-extensions",
};

// `windows`: the engine shows its pages in windows of its own (on the toolkit's desktop), else
// it runs headless and sends their frames.
std::vector<std::string> engine_arguments(const CommandLine& command_line,
                                          const Settings& settings,
                                          const std::filesystem::path& profile,
                                          bool windows) {
  std::vector<std::string> args;
  if (windows) {
    args = engine_window_arguments(appkit::NSScreen::main_screen().backing_scale_factor);
  } else {
    args.push_back("--headless");
  }
  args.insert(args.end(), {
                              "--disable-gpu",
                              "--disable-quic",
                              "--no-first-run",
                              "--no-default-browser-check",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                          });
  // Chromium's sandbox cannot run as root, and the browser asks for none.
  if (settings.no_sandbox || ::geteuid() == 0)
    args.push_back("--no-sandbox");
  // The engine reads one list of features to turn off and one to turn on: the application's and
  // the window mode's go together in each.
  std::string disabled_features = windows ? engine_window_disabled_features() : "";
  std::string enabled_features = windows ? engine_window_enabled_features() : "";
  for (const auto& [name, value] : command_line.switches()) {
    if (name.empty() || kReservedSwitches.contains(name))
      continue;
    if (name == "disable-features" || name == "enable-features") {
      std::string& features = name == "disable-features" ? disabled_features : enabled_features;
      features = value + (value.empty() || features.empty() ? "" : ",") + features;
      continue;
    }
    args.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
  }
  if (!disabled_features.empty())
    args.push_back("--disable-features=" + disabled_features);
  if (!enabled_features.empty())
    args.push_back("--enable-features=" + enabled_features);
  args.push_back("--user-data-dir=" + profile.string());
  // The DevTools port, when there is one, is ours (devtools_port_server.h): it reaches the engine
  // through this pipe.
  args.push_back("--remote-debugging-pipe");
  const auto extensions = engine_extension_switches(profile, windows);
  args.insert(args.end(), extensions.begin(), extensions.end());
  // No start page: the first page is the one the application asks for.
  if (!windows)
    args.push_back("about:blank");
  return args;
}

// Once the engine's own start is done, so that no client of the port sees it half made. A port
// that cannot be opened is reported; the browser runs on without it.
void start_port_server(int port) {
  if (port <= 0 || port >= 65536)
    return;
  std::lock_guard lock(g_mutex);
  if (!g_engine)
    return;
  auto server = DevToolsPortServer::start(static_cast<std::uint16_t>(port), g_engine->pipe,
                                          *g_engine->relay);
  if (server)
    g_engine->port_server = std::move(*server);
  else
    std::fprintf(stderr, "[orbitnest] %s\n", server.error().to_string().c_str());
}

void report_start_failure(const std::string& what) {
  std::fprintf(stderr, "[orbitnest] the engine did not start: %s\n", what.c_str());
}

void quit_on_signal() {
  ui_loop().quit();
}

}  // namespace

std::shared_ptr<CommandLine> global_command_line() {
  std::lock_guard lock(g_mutex);
  return g_command_line;
}

// The loops are never destroyed: the engine may still be shut down from a static destructor.
TaskLoop& ui_loop() {
  static auto* loop = new TaskLoop;
  return *loop;
}

TaskLoop& io_loop() {
  static auto* loop = new TaskLoop;
  return *loop;
}

std::shared_ptr<DevToolsPipe> connection() {
  std::lock_guard lock(g_mutex);
  return g_engine ? g_engine->pipe : nullptr;
}

Color default_background_color() {
  std::lock_guard lock(g_mutex);
  return g_engine ? g_engine->background_color : 0;
}

int remote_debugging_port() {
  std::lock_guard lock(g_mutex);
  return g_engine ? g_engine->debugging_port : 0;
}

pid_t engine_pid() {
  std::lock_guard lock(g_mutex);
  return g_engine ? g_engine->process.pid : -1;
}

bool open_test_loop() {
  std::lock_guard lock(g_mutex);
  if (g_engine)
    return false;
  g_ui_thread = std::this_thread::get_id();
  ui_loop().set_manual_time(true);
  ui_loop().open();
  return true;
}

void close_test_loop() {
  ui_loop().close();
  ui_loop().set_manual_time(false);
  std::lock_guard lock(g_mutex);
  if (g_engine)
    return;
  g_command_line.reset();
  g_ui_thread = std::thread::id();
}

}  // namespace detail

using namespace detail;

bool post_task(ThreadId thread, std::shared_ptr<Task> task) {
  return post_delayed_task(thread, std::move(task), 0);
}

bool post_delayed_task(ThreadId thread, std::shared_ptr<Task> task, std::int64_t delay_ms) {
  auto& loop = thread == ThreadId::ui ? ui_loop() : io_loop();
  return loop.post(std::move(task), std::chrono::milliseconds(delay_ms));
}

bool currently_on(ThreadId thread) {
  if (thread == ThreadId::ui) {
    const auto ui = g_ui_thread.load();
    // Before the engine ran, the UI thread is the process's main thread.
    if (ui == std::thread::id())
      return ::gettid() == ::getpid();
    return ui == std::this_thread::get_id();
  }
  auto pipe = connection();
  return pipe && pipe->is_reading_thread();
}

// The engine here is Debian's Chromium binary, not a framework: `framework_path` names it
// when it is an executable file; otherwise the binary is looked up as `initialize` will
// (ORBITNEST_CHROMIUM, then "chromium" on the search path).
bool load_library(const std::string& framework_path) {
  auto binary = find_engine_binary(framework_path);
  std::lock_guard lock(g_mutex);
  g_engine_binary_hint = binary ? *binary : std::string();
  return binary.has_value();
}

std::string api_hash(int version, int /*entry*/) {
  return fmt::format("devtools-protocol-1.3 ({})", version);
}

// Chromium starts its own helper processes from its own binary, so a sub-process of ours
// never has work to do: it returns at once.
int execute_process(const MainArgs& args, std::shared_ptr<App> /*app*/) {
  auto command_line = CommandLine::create();
  command_line->init_from_argv(args.argv);
  return command_line->has_switch("type") ? 0 : -1;
}

namespace {

void post_context_ready(const std::shared_ptr<App>& app) {
  if (!app)
    return;
  if (auto handler = app->get_browser_process_handler()) {
    struct ContextReady : Task {
      std::shared_ptr<BrowserProcessHandler> handler;
      void execute() override { handler->on_context_initialized(); }
    };
    auto task = std::make_shared<ContextReady>();
    task->handler = std::move(handler);
    post_task(ThreadId::ui, task);
  }
}

// On the test engine nothing starts: the application gets its command line and its context.
bool initialize_test_engine(const MainArgs& args, const std::shared_ptr<App>& app) {
  auto command_line = CommandLine::create();
  command_line->init_from_argv(args.argv);
  if (app)
    app->on_before_command_line_processing("", command_line.get());
  {
    std::lock_guard lock(g_mutex);
    g_command_line = command_line;
  }
  post_context_ready(app);
  return true;
}

}  // namespace

namespace {

void start_again_after_loss(std::weak_ptr<DevToolsPipe> lost);

// Starts the engine's process and its connection. On the UI thread: the engine's parent-death
// signal follows the thread that started it, which must live as long as the process.
Result<std::unique_ptr<RunningEngine>> spawn_connected_engine(const EngineStart& start) {
  auto process = spawn_engine(start.binary, start.arguments);
  if (!process)
    return process.error();
  auto engine = std::make_unique<RunningEngine>();
  engine->process = *process;
  engine->background_color = start.background_color;
  engine->debugging_port = start.debugging_port;
  engine->pipe = std::make_shared<DevToolsPipe>(process->to_engine_fd, process->from_engine_fd);
  engine->relay = std::make_unique<DevToolsRelay>(engine->pipe);
  engine->pipe->set_tap(engine->relay.get());
  // A page's network events come several per request and nothing here reads these; the io
  // thread that reads them also answers the engine's paused requests.
  engine->pipe->ignore_events({"Network.dataReceived", "Network.requestWillBeSentExtraInfo",
                               "Network.responseReceivedExtraInfo",
                               "Network.resourceChangedPriority"});
  std::weak_ptr<DevToolsPipe> watched = engine->pipe;
  engine->pipe->start(on_engine_event, &io_loop(), [relay = engine->relay.get(), watched] {
    relay->engine_lost();
    on_engine_lost();
    start_again_after_loss(watched);
  });
  return engine;
}

// Ends what is left of an engine: its port, its connection and every process of its group.
void end_engine(RunningEngine& engine) {
  if (engine.port_server)
    engine.port_server->stop();
  engine.pipe->stop();
  kill_engine_group(engine.process.pid);
  dismiss_guardian(engine.process);
  std::error_code ignored;
  std::filesystem::remove(engine.process.log_path, ignored);
}

// A starting engine that has used no processor time for this long is stuck and given up on; one
// a busy machine runs slowly is waited for, as long as it gets on, up to the longest start.
constexpr auto kEngineStandsStill = std::chrono::seconds(60);
constexpr auto kLongestEngineStart = std::chrono::minutes(10);

// Waits until the engine answers, while it gets on with its start. What went wrong is in the
// error, with the end of the engine's own output; the engine is then ended.
Result<void> await_engine(RunningEngine& engine) {
  auto answer = std::make_shared<std::promise<Result<json::Value>>>();
  auto answered = answer->get_future();
  engine.pipe->send("Browser.getVersion", json::Value::object(), {},
                    [answer](Result<json::Value> reply) { answer->set_value(std::move(reply)); });
  EngineStartWatch watch{.group = engine.process.pid,
                         .still_span = kEngineStandsStill,
                         .longest_start = kLongestEngineStart};
  Result<json::Value> version = Error("Browser.getVersion: the engine did not answer");
  for (;;) {
    if (answered.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      version = answered.get();
      break;
    }
    if (!watch.worth_waiting()) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - watch.began);
      version = Error(fmt::format(
          "Browser.getVersion: the engine did not answer within {} s, {}", waited.count(),
          waited >= kLongestEngineStart
              ? "the longest start"
              : fmt::format("the last {} s of them without any work",
                            std::chrono::duration_cast<std::chrono::seconds>(kEngineStandsStill)
                                .count())));
      break;
    }
  }
  if (!version) {
    const std::string log = tail_of_log(engine.process.log_path);
    end_engine(engine);
    return Error(version.error().to_string() +
                 (log.empty() ? "" : "; its output ends with:\n" + log));
  }
  // Its output only explains a failed start; the file goes now, so that nothing is left behind
  // should this process die without shutting the engine down.
  std::error_code ignored;
  std::filesystem::remove(engine.process.log_path, ignored);
  return {};
}

// The engine in `g_engine` answers: the browser side and the port are set up on it. UI thread.
void begin_with_engine(const EngineStart& start) {
  std::shared_ptr<DevToolsPipe> pipe;
  pid_t pid = -1;
  {
    std::lock_guard lock(g_mutex);
    pipe = g_engine->pipe;
    pid = g_engine->process.pid;
  }
  install_signal_handlers(pid, quit_on_signal);
  set_engine_windows_on(start.windows);
  on_engine_started(*pipe);
  if (start.windows)
    start_extension_worker();
  start_port_server(start.debugging_port);
}

void join_restarter() {
  std::thread restarter;
  {
    std::lock_guard lock(g_mutex);
    restarter = std::move(g_restarter);
  }
  if (restarter.joinable())
    restarter.join();
}

// The engine started again on the restarter thread takes the lost one's place. UI thread.
void take_restarted_engine() {
  join_restarter();
  EngineStart start;
  std::function<void()> handler;
  {
    std::lock_guard lock(g_mutex);
    if (!g_restarted || !g_start || g_engine)
      return;
    g_engine = std::move(g_restarted);
    g_engine_gone = false;
    start = *g_start;
    handler = g_restarted_handler;
  }
  std::fprintf(stderr, "[orbitnest] the engine was started again\n");
  begin_with_engine(start);
  // The isolated contexts the pages load in come back before any page does.
  if (auto remade = remake_isolated_contexts(); !remade)
    std::fprintf(stderr, "[orbitnest] %s\n", remade.error().to_string().c_str());
  if (handler)
    handler();
}

void after_failed_start();

// Starts the next engine in place of one that went away: its process here, and its first answer
// waited for on a thread of its own, while the windows go on. UI thread.
void try_starting_again() {
  EngineStart start;
  {
    std::lock_guard lock(g_mutex);
    if (!g_start || g_engine || g_restarted || g_stop_restarting)
      return;
    start = *g_start;
  }
  auto engine = spawn_connected_engine(start);
  if (!engine) {
    report_start_failure(engine.error().to_string());
    after_failed_start();
    return;
  }
  join_restarter();
  std::lock_guard lock(g_mutex);
  g_restarter = std::thread([engine = std::move(*engine)]() mutable {
    if (auto ready = await_engine(*engine); !ready) {
      report_start_failure(ready.error().to_string());
      ui_loop().post(std::make_shared<FunctionTask>([] { after_failed_start(); }),
                     std::chrono::milliseconds(0));
      return;
    }
    {
      std::lock_guard lock(g_mutex);
      g_restarted = std::move(engine);
    }
    ui_loop().post(std::make_shared<FunctionTask>([] { take_restarted_engine(); }),
                   std::chrono::milliseconds(0));
  });
}

// A start that failed, or an engine that went away soon after it started: the next start comes
// after a pause that grows with each failure in a row, until there were too many; then the
// application hears that none comes. UI thread.
void after_failed_start() {
  int failures = 0;
  std::function<void()> given_up;
  {
    std::lock_guard lock(g_mutex);
    if (!g_start || g_engine || g_restarted || g_stop_restarting)
      return;
    failures = ++g_failed_starts_in_a_row;
    given_up = g_given_up_handler;
  }
  if (failures >= kMostStartsInARow) {
    std::fprintf(stderr,
                 "[orbitnest] the engine failed %d times in a row soon after it was started: it "
                 "is not started again\n",
                 failures);
    if (given_up)
      given_up();
    return;
  }
  ui_loop().post(std::make_shared<FunctionTask>([] { try_starting_again(); }),
                 kFirstPauseAfterFailedStart * (1 << (failures - 1)));
}

// What is left of an engine that went away by itself is ended, and the next one started. UI
// thread.
void start_engine_again(const std::weak_ptr<DevToolsPipe>& lost) {
  std::unique_ptr<RunningEngine> old;
  bool short_lived = false;
  {
    std::lock_guard lock(g_mutex);
    auto pipe = lost.lock();
    // Shut down meanwhile, or a start that failed before it ran.
    if (!g_engine || !g_start || !pipe || g_engine->pipe != pipe || g_stop_restarting)
      return;
    old = std::move(g_engine);
    g_engine_gone = true;
    short_lived = std::chrono::steady_clock::now() - old->started < kShortLivedEngine;
    if (!short_lived)
      g_failed_starts_in_a_row = 0;
  }
  // Its pages' close reports reached this thread before this task; nothing else of it is
  // waited for.
  forget_engine_pages();
  end_engine(*old);
  old.reset();
  if (short_lived)
    after_failed_start();
  else
    try_starting_again();
}

// The engine went away by itself (the io thread of its connection): the UI thread hears of every
// browser it closed first, and then starts it again.
void start_again_after_loss(std::weak_ptr<DevToolsPipe> lost) {
  ui_loop().post(std::make_shared<FunctionTask>([lost] { start_engine_again(lost); }),
                 std::chrono::milliseconds(0));
}

}  // namespace

bool initialize(const MainArgs& args, const Settings& settings, std::shared_ptr<App> app) {
  if (testing::TestEngine::current())
    return initialize_test_engine(args, app);
  std::string binary_hint;
  {
    std::lock_guard lock(g_mutex);
    if (g_engine || g_start)
      return false;  // one engine per process
    binary_hint = g_engine_binary_hint;
  }
  auto binary = find_engine_binary(binary_hint);
  if (!binary) {
    report_start_failure(binary.error().to_string());
    return false;
  }

  auto command_line = CommandLine::create();
  command_line->init_from_argv(args.argv);
  if (app)
    app->on_before_command_line_processing("", command_line.get());

  std::filesystem::path profile = settings.cache_path;
  std::filesystem::path temporary_profile;
  std::error_code ignored;
  if (profile.empty()) {
    // No cache path: a profile that ends with the engine, as an in-memory one would.
    char folder_template[] = "/tmp/orbitnest-profile-XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) {
      report_start_failure("could not make a temporary profile folder");
      return false;
    }
    profile = folder_template;
    temporary_profile = profile;
  } else if (auto ready = prepare_profile_folder(profile); !ready) {
    report_start_failure(ready.error().to_string());
    return false;
  }

  // The engine's own offers stay off; without them it still runs, only less quietly.
  if (auto written = write_engine_preferences(profile); !written)
    std::fprintf(stderr, "[orbitnest] %s\n", written.error().to_string().c_str());
  EngineStart start;
  start.windows = engine_windows_wanted();
  start.binary = *binary;
  start.arguments = engine_arguments(*command_line, settings, profile, start.windows);
  start.background_color = settings.background_color;
  start.temporary_profile = temporary_profile;
  if (settings.remote_debugging_port > 0 && settings.remote_debugging_port < 65536)
    start.debugging_port = settings.remote_debugging_port;

  g_ui_thread = std::this_thread::get_id();
  ui_loop().open();
  io_loop().open();
  auto engine = spawn_connected_engine(start);
  Result<void> ready = engine ? await_engine(**engine) : Result<void>(engine.error());
  if (!ready) {
    report_start_failure(ready.error().to_string());
    io_loop().close();
    ui_loop().close();
    if (!temporary_profile.empty())
      std::filesystem::remove_all(temporary_profile, ignored);
    g_ui_thread = std::thread::id();
    return false;
  }
  {
    std::lock_guard lock(g_mutex);
    g_engine = std::move(*engine);
    g_command_line = command_line;
    g_start = start;
    g_engine_gone = false;
    g_stop_restarting = false;
    g_failed_starts_in_a_row = 0;
  }
  begin_with_engine(start);

  post_context_ready(app);
  return true;
}

void run_message_loop() {
  // The toolkit's frames run on this loop; a loop on test time schedules none.
  appkit::RunLoopSchedule schedule;
  if (testing::TestEngine::current() == nullptr) {
    schedule = [](std::function<void()> work, std::chrono::milliseconds delay) {
      struct LoopWork : Task {
        std::function<void()> work;
        void execute() override { work(); }
      };
      auto task = std::make_shared<LoopWork>();
      task->work = std::move(work);
      return ui_loop().post(std::move(task), delay);
    };
  }
  const bool frames = static_cast<bool>(schedule);
  // Frames follow the loop's work: none while it sleeps.
  if (frames)
    ui_loop().set_before_wait([](std::size_t tasks_run) { appkit::main_run_loop_will_wait(tasks_run); });
  appkit::main_run_loop_started(std::move(schedule));
  ui_loop().run();
  if (frames)
    ui_loop().set_before_wait(nullptr);
  appkit::main_run_loop_ended();
}

bool engine_lost() {
  std::lock_guard lock(g_mutex);
  if (g_engine)
    return g_engine->pipe->ending();
  return g_engine_gone;
}

void set_engine_restarted_handler(std::function<void()> handler) {
  std::lock_guard lock(g_mutex);
  g_restarted_handler = std::move(handler);
}

void set_engine_given_up_handler(std::function<void()> handler) {
  std::lock_guard lock(g_mutex);
  g_given_up_handler = std::move(handler);
}

void quit_message_loop() {
  if (auto* engine = testing::TestEngine::current())
    engine->on_quit();
  ui_loop().quit();
}

void shutdown() {
  if (auto* test_engine = testing::TestEngine::current()) {
    test_engine->on_shutdown();
    return;
  }
  // An engine being started again is waited for, and shut down as the running one.
  {
    std::lock_guard lock(g_mutex);
    if (!g_start)
      return;
    g_stop_restarting = true;
  }
  join_restarter();
  std::unique_ptr<RunningEngine> engine;
  EngineStart start;
  DevToolsPortServer* port_server = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (!g_engine && g_restarted)
      g_engine = std::move(g_restarted);
    start = *g_start;
    port_server = g_engine ? g_engine->port_server.get() : nullptr;
  }
  // The port's clients go first: the engine's pages are closed next, and nobody may make more.
  // Not under the lock: their last replies come from the io thread, which may want it.
  if (port_server)
    port_server->stop();
  if (auto pipe = connection()) {
    // Isolated contexts keep their cookies only by writing them out while the engine still runs.
    store_all_tracked_contexts();
    on_engine_stopping(*pipe);
  } else {
    // The engine went away and none runs in its place: only what was known of it goes.
    forget_engine_pages();
  }
  ui_loop().close();
  {
    std::lock_guard lock(g_mutex);
    engine = std::move(g_engine);
    g_command_line.reset();
    g_start.reset();
    g_engine_gone = false;
  }
  if (engine) {
    // Let the engine close by itself first: only then does it write its profile (cookies, local
    // storage) to disk. Whatever is left after that is ended.
    // The engine may close the pipe before it answers, so the reply is not waited for.
    engine->pipe->send("Browser.close", json::Value::object(), {}, nullptr);
    wait_for_exit(engine->process.pid, std::chrono::seconds(5));
    end_engine(*engine);
  }
  io_loop().close();
  remove_signal_handlers();
  set_engine_windows_on(false);
  std::error_code ignored;
  if (!start.temporary_profile.empty())
    std::filesystem::remove_all(start.temporary_profile, ignored);
  g_ui_thread = std::thread::id();
}

}  // namespace orbitnest::cef
