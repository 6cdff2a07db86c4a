#include "app/process_entry.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/cef_app.h"
#include "app/data_folder.h"
#include "app/launch_handoff.h"
#include "app/mac/mod/app_delegate.h"
#include "app/mac/mod/application.h"
#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/worker_pool.h"
#include "app/quit_signals.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/port.h"
#include "core/cdp/utf8_lossy.h"
#include "core/config/app_config.h"
#include "core/keys/shortcut_label.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/application.h"
#include "platform/appkit/keyboard.h"
#include "platform/cef/task.h"

namespace orbitnest::app {
namespace {

namespace fs = std::filesystem;

ProcessExit stop(std::string message) {
  return {kStartupFailureStatus, std::move(message)};
}

std::string path_text(const fs::path& path) {
  return cdp::utf8_lossy(path.native());
}

// How long a quit waits for the windows' browsers to report their close.
constexpr std::int64_t kQuitGraceMs = 5000;

class QuitLoopTask final : public cef::Task {
 public:
  explicit QuitLoopTask(const EngineEntry& engine) : engine_(engine) {}
  void execute() override { engine_.quit_message_loop(); }

 private:
  const EngineEntry& engine_;
};

// Stops every background pool on every way out, after the engine (whose pages some jobs talk to)
// is gone and before static destruction tears down what the jobs use: no thread outlives the
// process's orderly end.
class BackgroundWorkStops {
 public:
  BackgroundWorkStops() = default;
  ~BackgroundWorkStops() { mac::stop_every_worker_pool(); }
  BackgroundWorkStops(const BackgroundWorkStops&) = delete;
  BackgroundWorkStops& operator=(const BackgroundWorkStops&) = delete;
};

// Shuts the engine down on every way out once it has started.
class EngineRunning {
 public:
  explicit EngineRunning(const EngineEntry& engine) : engine_(engine) {}
  ~EngineRunning() {
    if (engine_.shutdown)
      engine_.shutdown();
  }
  EngineRunning(const EngineRunning&) = delete;
  EngineRunning& operator=(const EngineRunning&) = delete;

 private:
  const EngineEntry& engine_;
};

ProcessExit run_browser_process(const cef::MainArgs& args, const EngineEntry& engine) {
  const ProfileFolders folders = profile_folders();
  if (auto ready = prepare_data_folder(folders); !ready) {
    tell_unwritable_data_folder(ready.error().to_string());
    return stop("orbitnest cannot start: " + ready.error().to_string());
  }

  const std::uint16_t port = cdp::configured_cdp_port();
  const config::AppConfig config = config::AppConfig::load();
  // Before anything of the engine: a browser of this data folder may be running already.
  auto launch = hand_over_or_claim_launch(args.argv, folders.base, config);
  if (!launch) {
    tell_unreachable_browser(launch.error().to_string());
    return stop(launch.error().to_string());
  }
  if (launch->handed_over)
    return {};
  // Nothing of this run needs later starts: it goes on, and says why they start on their own.
  if (!launch->unheard.empty()) {
    std::fprintf(stderr, "orbitnest: later starts will not reach this one: %s\n",
                 launch->unheard.c_str());
  }
  auto adblocker = std::make_shared<adblock::AdBlocker>();
  auto privacy = std::make_shared<privacy::SharedPrivacyConfig>(config.to_runtime_privacy());
  auto app = std::make_shared<cef_app::ObApp>(adblocker, privacy);
  const cef::Settings settings = engine_settings(folders, port, config);

  // A signal may come while the engine starts: it is remembered and the loop is then skipped;
  // once the engine runs, the quit request travels as a task to the loop and quits as the menu's
  // Quit does (the session saved once, every window closed with its browsers), with a time
  // limit for browsers whose close is never reported.
  QuitOnSignals signals([&engine] {
    // An open question (a page's confirm, the save-login question) would hold the loop that
    // runs the quit: it goes unanswered.
    appkit::NSApplication::shared().end_modal_sessions_for_quit();
    mac::post_ui_work([] { mac::begin_shutdown(); });
    mac::post_ui_task_delayed(std::make_shared<QuitLoopTask>(engine), kQuitGraceMs);
  });
  if (!engine.initialize(args, settings, app)) {
    // Unheard, this start cannot tell a browser of the folder from none: the engine refusing
    // a profile another engine holds is how one shows.
    if (!launch->unheard.empty()) {
      tell_unreachable_browser(fmt::format(
          "the engine could not start with the data folder {}, which an orbitnest already "
          "running may hold; this start could not look for one ({})",
          path_text(folders.base), launch->unheard));
    }
    return stop("assertion failed: CEF initialize failed (left: false, right: true)");
  }
  BackgroundWorkStops background_stops;
  EngineRunning running(engine);
  signals.take_over();
  mac::setup_ob_app_delegate();
  if (!signals.requested())
    engine.run_message_loop();
  if (app->outcome()->failure)
    return stop(*app->outcome()->failure);
  return {};
}

}  // namespace

EngineEntry real_engine() {
  return {
      .load_library = cef::load_library,
      .api_hash = cef::api_hash,
      .create_command_line = cef::CommandLine::create,
      .execute_process = cef::execute_process,
      .initialize = cef::initialize,
      .run_message_loop = cef::run_message_loop,
      .quit_message_loop = cef::quit_message_loop,
      .shutdown = cef::shutdown,
  };
}

ProfileFolders profile_folders() {
  const fs::path base = persistence::data_dir().value_or(fs::path("/tmp") / "orbitnest");
  return {base, base / "profile", base / "space_profiles"};
}

fs::path framework_path_beside(const fs::path& executable) {
  return executable.parent_path() / ".." / "Frameworks" / "Chromium Embedded Framework.framework" /
         "Chromium Embedded Framework";
}

cef::Settings engine_settings(const ProfileFolders& folders,
                              std::uint16_t devtools_port,
                              const config::AppConfig& config) {
  cef::Settings settings;
  settings.no_sandbox = true;
  settings.multi_threaded_message_loop = false;
  settings.external_message_pump = false;
  settings.windowless_rendering_enabled = false;
  settings.command_line_args_disabled = false;
  settings.cache_path = path_text(folders.profile);
  settings.root_cache_path = path_text(folders.base);
  settings.persist_session_cookies = true;
  settings.remote_debugging_port = devtools_port;
  settings.background_color =
      config.theme_mode == config::ThemeMode::Light ? kLightBackground : kDarkBackground;
  return settings;
}

std::optional<fs::path> running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty())
    return std::nullopt;
  return path;
}

ProcessExit run_process(const std::vector<std::string>& argv,
                        const EngineEntry& engine,
                        const std::optional<fs::path>& executable) {
  try {
    if (!executable)
      return stop("cannot determine the path of the running executable");
    const fs::path framework = framework_path_beside(*executable);
    std::error_code error;
    const fs::path canonical = fs::canonical(framework, error);
    if (error) {
      return stop(fmt::format("cannot find the engine framework at {}: {}", path_text(framework),
                              error.message()));
    }
    if (!engine.load_library(path_text(canonical)))
      return stop("failed to load CEF framework");
    engine.api_hash(kEngineApiVersion, 0);

    mac::setup_ob_application();
    keys::set_shown_key_style(appkit::kKeyboardHasCommandKey ? keys::KeyStyle::mac
                                                             : keys::KeyStyle::pc);

    const cef::MainArgs args{argv};
    const auto command_line = engine.create_command_line();
    if (!command_line) {
      return {kCommandLineErrorStatus, "Error: \"Failed to parse command line arguments\""};
    }
    command_line->init_from_argv(argv);
    const bool is_sub_process = command_line->has_switch("type");

    const int code = engine.execute_process(args, nullptr);
    if (is_sub_process) {
      if (code < 0)
        return stop("cannot execute non-browser process");
      return {};
    }
    if (code != -1) {
      return stop(fmt::format(
          "assertion failed: cannot execute browser process (left: {}, right: -1)", code));
    }
    return run_browser_process(args, engine);
  } catch (const std::exception& error) {
    return stop(error.what());
  }
}

}  // namespace orbitnest::app
