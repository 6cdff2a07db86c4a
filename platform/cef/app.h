#pragma once

// Starting and stopping the engine, and the application-side objects it calls during start-up.
// The shapes follow the embedded engine's own: a command line, an application object that may
// add switches, a browser-process handler told when the engine context is ready, the settings
// given to `initialize`, and a message loop on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbitnest::cef {

struct MainArgs {
  std::vector<std::string> argv;
};

class CommandLine {
 public:
  static std::shared_ptr<CommandLine> create();
  // The command line the engine was started with; none before `initialize`.
  static std::shared_ptr<CommandLine> get_global();

  void init_from_argv(const std::vector<std::string>& argv);
  bool has_switch(const std::string& name) const;
  std::string get_switch_value(const std::string& name) const;
  void append_switch(const std::string& name);
  void append_switch_with_value(const std::string& name, const std::string& value);
  // The switches in the order they were given or appended, values empty for bare switches.
  const std::vector<std::pair<std::string, std::string>>& switches() const { return switches_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::string& program() const { return program_; }

 private:
  std::string program_;
  std::vector<std::pair<std::string, std::string>> switches_;
  std::vector<std::string> arguments_;
};

class BrowserProcessHandler {
 public:
  virtual ~BrowserProcessHandler() = default;
  // On the user-interface thread, once the engine context exists.
  virtual void on_context_initialized() {}
};

class App {
 public:
  virtual ~App() = default;
  // Inside `initialize`, in the browser process: the application may add switches.
  virtual void on_before_command_line_processing(const std::string& /*process_type*/,
                                                 CommandLine* /*command_line*/) {}
  virtual std::shared_ptr<BrowserProcessHandler> get_browser_process_handler() { return nullptr; }
};

// ARGB colour, as the engine takes it.
using Color = std::uint32_t;

struct Settings {
  bool no_sandbox = false;
  bool multi_threaded_message_loop = false;
  bool external_message_pump = false;
  bool windowless_rendering_enabled = false;
  bool command_line_args_disabled = false;
  std::string cache_path;
  std::string root_cache_path;
  bool persist_session_cookies = false;
  int remote_debugging_port = 0;
  Color background_color = 0;
  std::string browser_subprocess_path;
  std::string framework_dir_path;
  std::string main_bundle_path;
};

// Loads the engine from its install location; false when it is missing.
bool load_library(const std::string& framework_path);
// Selects the engine interface version; the result names the interface in use.
std::string api_hash(int version, int entry);
// Runs an engine sub-process to completion and returns its exit code; -1 in the browser process.
int execute_process(const MainArgs& args, std::shared_ptr<App> app);
// Starts the engine in the browser process: true on success.
bool initialize(const MainArgs& args, const Settings& settings, std::shared_ptr<App> app);
// Runs the user-interface thread's message loop on the calling (main) thread until
// `quit_message_loop`.
void run_message_loop();
void quit_message_loop();
// Whether the running engine went away by itself (it crashed or was killed); false before
// `initialize`, after `shutdown` and on the test engine.
bool engine_lost();
// Closes every browser and ends the engine; no engine process outlives it.
void shutdown();

}  // namespace orbitnest::cef
