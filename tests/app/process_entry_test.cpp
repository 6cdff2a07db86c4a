/*
 * Runs the program's start-up function against a fake engine and checks the exit status, the
 * message, the engine calls and the settings of each way a start can go. The fixture supplies a
 * temporary home and bundle, run() hands start-up a table of callbacks that record into the
 * fixture's engine, and the test then reads the record. The application object, its alert script
 * and its open-URL requests are shared by the whole process, so tests about launches reset them
 * first. Those tests use real lock files, sockets and environment variables. Alerts need their
 * answer queued before the run.
 */
#include "app/process_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cef_app.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/ui_statics.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/launch_handoff.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::app {
namespace {

namespace fs = std::filesystem;

// The comma expression creates the shared application as an ObApplication while globals are
// initialised, before a test can ask for NSApplication::shared(). In AppKit the first such call
// decides the class. The value is always true; SetUp reads it to tie the tests to this step.
const bool kApplicationInstalled = (mac::ObApplication::shared_application(), true);

// An engine that only records what start-up asks of it, answering as told.
struct RecordingEngine {
  // The defaults describe a browser process that starts well. In CEF, -1 from execute_process
  // means that this is not a sub-process and start-up should go on; a sub-process gets its exit
  // code, zero or more.
  bool library_loads = true;
  bool makes_command_line = true;
  int execute_result = -1;
  bool initializes = true;

  std::vector<std::string> calls;
  std::string framework_path;
  cef::Settings settings;
  std::vector<std::pair<std::string, std::string>> appended_switches;

  // The callbacks hold a pointer to this object, so it must outlive the run and stay where it is.
  // Assigning engine_ = {} is fine between runs, as it resets the values in place.
  EngineEntry entry() {
    return {
        .load_library =
            [this](const std::string& path) {
              calls.push_back("load_library");
              framework_path = path;
              return library_loads;
            },
        .api_hash =
            [this](int version, int entry) {
              calls.push_back("api_hash " + std::to_string(version) + " " + std::to_string(entry));
              return std::string("hash");
            },
        .create_command_line = [this]() -> std::shared_ptr<cef::CommandLine> {
          calls.push_back("create_command_line");
          return makes_command_line ? cef::CommandLine::create() : nullptr;
        },
        .execute_process =
            [this](const cef::MainArgs&, std::shared_ptr<cef::App> app) {
              // The record tells a call with an app from one without, and the tests expect the one
              // without.
              calls.push_back(app ? "execute_process with app" : "execute_process");
              return execute_result;
            },
        .initialize =
            [this](const cef::MainArgs&, const cef::Settings& given,
                   std::shared_ptr<cef::App> app) {
              // Plays the engine's part: CEF calls this hook with an empty process type for the
              // browser process. The command line is a fresh one, so the switches read back are
              // those the app itself added.
              calls.push_back("initialize");
              settings = given;
              auto command_line = cef::CommandLine::create();
              app->on_before_command_line_processing("", command_line.get());
              appended_switches = command_line->switches();
              return initializes;
            },
        .run_message_loop = [this] { calls.push_back("run_message_loop"); },
        .quit_message_loop = [this] { calls.push_back("quit_message_loop"); },
        .shutdown = [this] { calls.push_back("shutdown"); },
    };
  }
};

class ProcessEntry : public ::testing::Test {
 protected:
  ProcessEntry() : home_override_(home_.path()) {
    // The executable inside a bundle, with the engine framework beside it.
    fs::create_directories(bundle_.path() / "MacOS");
    testing::write_file(framework_path_beside(executable()), "engine");
  }
  void SetUp() override {
    ASSERT_TRUE(kApplicationInstalled);
    // The variable would replace the default port of 9222 that tests expect, and it may be
    // inherited from the shell that runs them.
    unsetenv("ORBITNEST_CDP_PORT");
    mac::reset_ui_statics_for_testing();
  }
  void TearDown() override {
    unsetenv("ORBITNEST_CDP_PORT");
    mac::reset_ui_statics_for_testing();
    mac::reset_app_stores_for_testing();
  }

  fs::path executable() const { return bundle_.path() / "MacOS" / "orbitnest"; }
  // Follows the home override in force and dereferences the result unchecked, so it can be used
  // only while there is a home.
  fs::path base() const { return *persistence::data_dir(); }
  // Takes a new table of callbacks for each run, but they write to the same engine_. Calls pile up
  // over several runs unless the test resets it in between.
  ProcessExit run(std::vector<std::string> argv = {"orbitnest"}) {
    return run_process(argv, engine_.entry(), executable());
  }

  // The order of these members matters: the override is built from home_'s path, so home_ must
  // come first, and it is destroyed after the override that points to it.
  testing::TempDir home_;
  testing::TempDir bundle_;
  user_dirs::ScopedHomeOverride home_override_;
  RecordingEngine engine_;
};

TEST_F(ProcessEntry, TheBrowserProcessStartsTheEngineInOrderAndEndsWithStatusZero) {
  const ProcessExit exit = run();

  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.message, "");
  // The whole list is compared, so an extra call, such as quit_message_loop, fails the test just
  // as a missing or misplaced one does.
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{
                               "load_library", "api_hash 15600 0", "create_command_line",
                               "execute_process", "initialize", "run_message_loop", "shutdown"}));
  EXPECT_EQ(fs::path(engine_.framework_path), fs::canonical(framework_path_beside(executable())));
  EXPECT_TRUE(fs::is_directory(base() / "profile"));
  EXPECT_TRUE(fs::is_directory(base() / "space_profiles"));
  EXPECT_NE(mac::APP_DELEGATE, nullptr);

  const cef::Settings& s = engine_.settings;
  EXPECT_TRUE(s.no_sandbox);
  // With neither a loop thread of CEF's own nor an external pump, the engine's work happens inside
  // run_message_loop on the calling thread, which is why start-up has to call it.
  EXPECT_FALSE(s.multi_threaded_message_loop || s.external_message_pump ||
               s.windowless_rendering_enabled || s.command_line_args_disabled);
  // CEF requires the cache path to be the root cache path or to lie below it, so these two have to
  // move together.
  EXPECT_EQ(s.cache_path, (base() / "profile").string());
  EXPECT_EQ(s.root_cache_path, base().string());
  EXPECT_TRUE(s.persist_session_cookies);
  // The port and the dark background below are the defaults: the variable is unset and the new
  // home holds no saved configuration.
  EXPECT_EQ(s.remote_debugging_port, 9222);
  EXPECT_EQ(s.background_color, kDarkBackground);
  EXPECT_EQ(s.browser_subprocess_path, "");
  EXPECT_EQ(s.framework_dir_path, "");
  EXPECT_EQ(s.main_bundle_path, "");

  EXPECT_EQ(engine_.appended_switches, (std::vector<std::pair<std::string, std::string>>{
                                           {"use-mock-keychain", ""},
                                           {"disable-features", "MediaRouter,FedCm"},
                                           {"disable-blink-features", "FedCm"}}));
}

// The engine's own result is not passed on: 0 and 7 both end with status 0. What matters is that
// the run stops after execute_process.
TEST_F(ProcessEntry, ASubProcessOnlyRunsTheEngineEntryAndExitsWithZero) {
  for (int result : {0, 7}) {
    SCOPED_TRACE(result);
    engine_ = {};
    engine_.execute_result = result;
    const ProcessExit exit = run({"orbitnest", "--type=renderer", "--lang=en"});

    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(engine_.calls, (std::vector<std::string>{"load_library", "api_hash 15600 0",
                                                       "create_command_line", "execute_process"}));
    // A sub-process must leave before the profile folders are made; the browser process alone
    // creates the data folder.
    EXPECT_FALSE(fs::exists(base()));
  }
}

TEST_F(ProcessEntry, EveryStartUpStopHasItsMessageAndStatus) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the engine as
    // an argument.
    void (*arrange)(RecordingEngine&);
    std::vector<std::string> argv;
    int status;
    std::string message_part;
    std::string last_call;  // empty: no engine call at all
  };
  // Two cases turn on what execute_process returns. With a --type switch, -2 is a failure, while 0
  // and 7 pass in the test above. Without one, even 0 is a failure, because the browser process
  // needs -1.
  const Case cases[] = {
      {"library does not load",
       [](RecordingEngine& e) { e.library_loads = false; },
       {"orbitnest"},
       kStartupFailureStatus,
       "failed to load CEF framework",
       "load_library"},
      {"no command line",
       [](RecordingEngine& e) { e.makes_command_line = false; },
       {"orbitnest"},
       kCommandLineErrorStatus,
       "Error: \"Failed to parse command line arguments\"",
       "create_command_line"},
      {"sub-process fails",
       [](RecordingEngine& e) { e.execute_result = -2; },
       {"orbitnest", "--type=gpu-process"},
       kStartupFailureStatus,
       "cannot execute non-browser process",
       "execute_process"},
      {"browser process ran as a sub-process",
       [](RecordingEngine& e) { e.execute_result = 0; },
       {"orbitnest"},
       kStartupFailureStatus,
       "cannot execute browser process (left: 0, right: -1)",
       "execute_process"},
      {"engine does not start",
       [](RecordingEngine& e) { e.initializes = false; },
       {"orbitnest"},
       kStartupFailureStatus,
       "CEF initialize failed",
       "initialize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a single answer, so the engine goes back to its defaults first; otherwise
    // an earlier failure would stop the later cases too soon.
    engine_ = {};
    c.arrange(engine_);
    const ProcessExit exit = run(c.argv);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_NE(exit.message.find(c.message_part), std::string::npos) << exit.message;
    ASSERT_FALSE(engine_.calls.empty());
    EXPECT_EQ(engine_.calls.back(), c.last_call);
  }
  // The table compares with the constant itself and would follow a change to it. This line pins
  // the number that callers of the program see.
  EXPECT_EQ(kCommandLineErrorStatus, 1);
}

// A plain file where the data folder's parent goes stops writes for root too (the tests run as
// root in CI, where a folder's mode bits stop nothing).
TEST_F(ProcessEntry, ADataFolderThatCannotBeWrittenStopsBeforeTheEngineAndIsNamedInAnAlert) {
  // Only the folder above the parent is created. With a file in the parent's place, making the
  // data folder fails with ENOTDIR, whose text, "Not a directory", appears in both messages below.
  const fs::path parent = base().parent_path();
  fs::create_directories(parent.parent_path());
  testing::write_file(parent, "not a folder");
  // The script belongs to the shared application, so answers left by another test are dropped. The
  // new answer is queued before run(), which shows the alert before it returns; a pending count of
  // 0 afterwards proves that the alert was shown.
  auto& script = appkit::NSApplication::shared().modal_script();
  script.clear();
  std::string told;
  script.answer_next_alert([&](appkit::NSAlert& alert) {
    told = alert.message_text + "\n" + alert.informative_text;
    EXPECT_EQ(alert.buttons().size(), 1u);
    return appkit::NSAlertFirstButtonReturn;
  });

  const ProcessExit exit = run();
  EXPECT_EQ(exit.status, kStartupFailureStatus);
  EXPECT_EQ(exit.message, "orbitnest cannot start: the data folder " + base().string() +
                              " cannot be written (Not a directory)");
  EXPECT_EQ(told, "orbitnest cannot start\nThe data folder " + base().string() +
                      " cannot be written (Not a directory).\n\nMake the folder writable, or "
                      "free space on its disk, then start orbitnest again.");
  EXPECT_EQ(script.pending(), 0u);
  // The folder is checked after the sub-process test and before initialize, so the library has
  // been loaded by then but the engine has not been started.
  EXPECT_EQ(engine_.calls.back(), "execute_process");
}

// What reaches the application delegate as the system's open-URLs requests.
class LaunchRecorder : public appkit::NSObject, public appkit::NSApplicationDelegate {
 public:
  // Requests may come in several calls, so the addresses are appended in the order in which they
  // arrive.
  void application_open_urls(const std::vector<appkit::NSURL>& urls) override {
    for (const auto& url : urls)
      opened.push_back(url.absolute_string());
  }
  std::vector<std::string> opened;
};

// Takes the place of the delegate that a run installed, then finishes launching. The application
// holds open-URL requests until then and delivers them before finish_launching() returns, so the
// list can be read straight away.
std::vector<std::string> opened_once_launched() {
  auto recorder = std::make_shared<LaunchRecorder>();
  appkit::NSApplication::shared().set_delegate(recorder);
  appkit::NSApplication::shared().finish_launching();
  return recorder->opened;
}

TEST_F(ProcessEntry, AStartWhileABrowserOfTheDataFolderRunsHandsItsAddressesOverAndEnds) {
  appkit::NSApplication::shared().reset_for_testing();
  fs::create_directories(base());
  // The test itself plays the running browser. The claim must live until the end of the test,
  // since its destruction gives the data folder up and the start below would then become the
  // browser.
  auto running = appkit::claim_launch(base(), {});
  ASSERT_TRUE(running) << running.error();
  ASSERT_FALSE(running->handed_over);

  const ProcessExit exit =
      run({"orbitnest", "--url=example.com/a", "https://b.test/", "mailto:c@d.test"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.message, "");
  // The list ends with execute_process: the hand-over comes after the sub-process check and before
  // anything is initialised.
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"load_library", "api_hash 15600 0",
                                                     "create_command_line", "execute_process"}))
      << "the engine is never started";
  // The start address as the first window would resolve it, then the arguments; the delegate
  // keeps the schemes it opens.
  EXPECT_EQ(opened_once_launched(),
            (std::vector<std::string>{"https://example.com/a", "https://b.test/", "mailto:c@d.test"}));
}

// The counterpart of the hand-over: nobody holds the data folder, so the run goes through to
// shutdown, and its own arguments wait in the application until launching is finished.
TEST_F(ProcessEntry, TheFirstStartsOwnUrlArgumentsReachTheDelegateOnceLaunched) {
  appkit::NSApplication::shared().reset_for_testing();
  const ProcessExit exit = run({"orbitnest", "--url=https://start.test/", "https://e.test/"});
  EXPECT_EQ(exit.status, 0) << exit.message;
  EXPECT_EQ(engine_.calls.back(), "shutdown");
  // The start address goes to the first window; the argument as the system's.
  EXPECT_EQ(opened_once_launched(), (std::vector<std::string>{"https://e.test/"}));
  appkit::NSApplication::shared().reset_for_testing();
}

TEST_F(ProcessEntry, AStartThatLaterStartsCannotReachRunsAllTheSameAndSaysWhy) {
  appkit::NSApplication::shared().reset_for_testing();
  // No runtime folder, the temporary folder's folder for this user lets everyone in, and a file
  // is where the cache folder's would be.
  testing::TempDir temporary;
  fs::create_directories(home_ / ".cache");
  testing::write_file(home_ / ".cache/orbitnest-runtime", "");
  // Copies the value, because a later setenv may invalidate the pointer from getenv. An unset
  // variable stays distinct from an empty one, so that put_back can unset it again.
  const auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto put_back = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  // The checks between here and put_back are EXPECTs on purpose to keep: a failing ASSERT would
  // return early and leave the changed environment to the tests that follow.
  const auto runtime = variable("XDG_RUNTIME_DIR");
  const auto tmpdir = variable("TMPDIR");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  const fs::path open_folder = temporary / ("orbitnest-" + std::to_string(::geteuid()));
  fs::create_directory(open_folder);
  // Set explicitly, because the umask applies when a folder is created: with 022 it would come out
  // as 0755, which does not let others write.
  fs::permissions(open_folder, fs::perms(0777));

  auto& script = appkit::NSApplication::shared().modal_script();
  script.clear();
  ::testing::internal::CaptureStderr();
  const ProcessExit exit = run();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit.status, 0) << exit.message;
  EXPECT_EQ(engine_.calls.back(), "shutdown") << "the engine ran";
  EXPECT_NE(said.find("orbitnest: later starts will not reach this one: " + open_folder.string() +
                      " lets other users in"),
            std::string::npos)
      << said;
  EXPECT_EQ(script.pending(), 0u);

  // A later start in the same state cannot look for the one running: the engine refusing the
  // profile is how it shows, and the person is told in an alert, not only on standard error.
  engine_ = {};
  // The first run succeeded with the same folders, so the refusal by the engine is the one thing
  // that differs in this second run.
  engine_.initializes = false;
  std::string told;
  script.answer_next_alert([&](appkit::NSAlert& alert) {
    told = alert.message_text + "\n" + alert.informative_text;
    EXPECT_EQ(alert.buttons().size(), 1u);
    return appkit::NSAlertFirstButtonReturn;
  });
  ::testing::internal::CaptureStderr();
  const ProcessExit refused = run();
  ::testing::internal::GetCapturedStderr();
  put_back("XDG_RUNTIME_DIR", runtime);
  put_back("TMPDIR", tmpdir);
  EXPECT_EQ(refused.status, kStartupFailureStatus);
  EXPECT_EQ(engine_.calls.back(), "initialize");
  EXPECT_EQ(script.pending(), 0u) << "no alert was shown";
  EXPECT_NE(told.find("orbitnest cannot reach the browser that is running\nThe engine could not "
                      "start with the data folder " + base().string()),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(open_folder.string() + " lets other users in"), std::string::npos) << told;
  appkit::NSApplication::shared().reset_for_testing();
}

// A browser of the data folder holds it and listens, but takes nothing: the start ends, and
// says so in an alert.
TEST_F(ProcessEntry, AStartThatFindsTheRunningBrowserDeafSaysSoInAnAlert) {
  appkit::NSApplication::shared().reset_for_testing();
  testing::TempDir runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  fs::create_directories(base());
  // A real claim is made once, just to learn the name of its socket. The inner block ends it, and
  // that is needed: flock() below waits without a limit, so a claim still held would hang the
  // test.
  fs::path socket_path;
  {
    auto running = appkit::claim_launch(base(), {});
    ASSERT_TRUE(running) << running.error();
    for (const auto& entry : fs::directory_iterator(runtime.path())) {
      if (entry.path().extension() != ".lock")
        socket_path = entry.path();
    }
  }
  ASSERT_FALSE(socket_path.empty());
  // Its lock held and its socket bound by a listener that closes every connection unanswered.
  const int lock = ::open((socket_path.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the path without its terminator, which the zeroed address supplies. The path must be
  // shorter than sun_path, 108 bytes on Linux.
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size());
  // Binding fails when the path exists, so this step also relies on the ended claim having removed
  // its socket.
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  auto& script = appkit::NSApplication::shared().modal_script();
  // The browser closes the connection before, while or after the start writes: a short message
  // may be written whole before it closes; one longer than the socket holds never is.
  const std::string long_url = "https://a.test/" + std::string(1 << 20, 'x');
  // The sizes are 15 and 1048591 bytes, one that fits the socket's buffer and one that does not,
  // and both must end with the same message.
  for (const std::string& url : {std::string("https://a.test/"), long_url}) {
    SCOPED_TRACE(url.size());
    // Accepts one connection for each run and is joined before the results are checked. A start
    // that never connects would leave the join waiting.
    std::jthread deaf([listening] {
      const int connection = ::accept(listening, nullptr, nullptr);
      if (connection >= 0)
        ::close(connection);
    });
    engine_ = {};
    script.clear();
    std::string told;
    script.answer_next_alert([&](appkit::NSAlert& alert) {
      told = alert.message_text + "\n" + alert.informative_text;
      return appkit::NSAlertFirstButtonReturn;
    });
    const ProcessExit exit = run({"orbitnest", url});
    deaf.join();
    EXPECT_EQ(exit.status, kStartupFailureStatus);
    EXPECT_EQ(exit.message, "the running browser did not take the addresses");
    EXPECT_EQ(engine_.calls.back(), "execute_process") << "the engine is never started";
    EXPECT_EQ(told, "orbitnest cannot reach the browser that is running\nThe running browser did "
                    "not take the addresses.\n\nQuit the orbitnest that is running, then start "
                    "orbitnest again.");
    EXPECT_EQ(script.pending(), 0u);
  }
  ::close(listening);
  ::close(lock);
  kept ? ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
  appkit::NSApplication::shared().reset_for_testing();
}

TEST_F(ProcessEntry, WithoutTheFrameworkOrTheExecutablePathNothingReachesTheEngine) {
  fs::remove(framework_path_beside(executable()));
  ProcessExit exit = run();
  EXPECT_EQ(exit.status, kStartupFailureStatus);
  EXPECT_NE(exit.message.find("Chromium Embedded Framework"), std::string::npos) << exit.message;

  // The engine is not reset after the first run, so the empty list at the end covers both: the
  // missing framework and the unknown executable path.
  exit = run_process({"orbitnest"}, engine_.entry(), std::nullopt);
  EXPECT_EQ(exit.status, kStartupFailureStatus);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(ProcessEntry, SettingsFollowTheThemeAndTheDevToolsPort) {
  struct Case {
    config::ThemeMode theme;
    const char* port_variable;
    cef::Color background;
    int port;
  };
  // Port text that is not a number falls back to 9222, the same as an unset variable.
  const Case cases[] = {
      {config::ThemeMode::Light, nullptr, kLightBackground, 9222},
      {config::ThemeMode::Dark, "9333", kDarkBackground, 9333},
      // The system's own appearance does not matter: "system" starts dark.
      {config::ThemeMode::System, "not a port", kDarkBackground, 9222},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.theme));
    config::AppConfig config;
    config.theme_mode = c.theme;
    // run() is given no configuration, so the theme reaches it through the saved one, and saving
    // has to come first.
    ASSERT_TRUE(config.save().has_value());
    // The variable is set or removed in each round; otherwise the 9333 of one case would carry
    // over into the next.
    if (c.port_variable)
      setenv("ORBITNEST_CDP_PORT", c.port_variable, 1);
    else
      unsetenv("ORBITNEST_CDP_PORT");

    engine_ = {};
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(engine_.settings.background_color, c.background);
    EXPECT_EQ(engine_.settings.remote_debugging_port, c.port);
  }
}

TEST_F(ProcessEntry, ProfileFoldersLieInTheDataFolderOrUnderTmpWithoutAHome) {
  ProfileFolders folders = profile_folders();
  EXPECT_EQ(folders.base, base());
  EXPECT_EQ(folders.base.filename(), "orbitnest");
  EXPECT_EQ(folders.profile, base() / "profile");
  EXPECT_EQ(folders.space_profiles, base() / "space_profiles");

  // Hides the fixture's home until the test ends. base() has no folder to give from here on, so
  // the expected paths are written out.
  user_dirs::ScopedHomeOverride no_home(std::nullopt);
  folders = profile_folders();
  EXPECT_EQ(folders.base, fs::path("/tmp/orbitnest"));
  EXPECT_EQ(folders.profile, fs::path("/tmp/orbitnest/profile"));
}

// Calls engine_settings directly with made-up folders, so nothing is created on disk. The byte
// 0xFF cannot occur in UTF-8 and becomes U+FFFD, so one byte turns into the three bytes EF BF BD
// and the rest of the path is kept.
TEST_F(ProcessEntry, ProfilePathsWithInvalidUtf8ReachTheEngineAsText) {
  const ProfileFolders folders{
      "/data/\xff"
      "orbitnest",
      "/data/\xff"
      "orbitnest/profile",
      ""};
  const cef::Settings settings = engine_settings(folders, 9222, config::AppConfig{});
  EXPECT_EQ(settings.root_cache_path,
            "/data/\xEF\xBF\xBD"
            "orbitnest");
  EXPECT_EQ(settings.cache_path,
            "/data/\xEF\xBF\xBD"
            "orbitnest/profile");
}

}  // namespace
}  // namespace orbitnest::app
