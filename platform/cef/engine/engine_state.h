#pragma once

// What the parts of the engine layer share while the engine runs: the two task loops, the
// engine's connection and the process-wide command line. Internal to platform/cef.

#include <memory>

#include <sys/types.h>

#include "platform/cef/app.h"

namespace orbitnest::cef::detail {

class TaskLoop;
class DevToolsPipe;
struct DevToolsEvent;

std::shared_ptr<CommandLine> global_command_line();
TaskLoop& ui_loop();
TaskLoop& io_loop();
// The running engine's connection; null before `initialize` and after `shutdown`.
std::shared_ptr<DevToolsPipe> connection();
// The DevTools port other clients reach the engine on; 0 when it has none.
int remote_debugging_port();
// The settings' background colour, for browsers whose own settings give none.
Color default_background_color();
// The engine's main process (and process group); -1 when none runs.
pid_t engine_pid();

// The test engine's UI loop: opened on the calling thread, which becomes the UI thread, with
// test time. False while a real engine runs.
bool open_test_loop();
void close_test_loop();

// The browser side of the layer, told about the engine's life: once the connection is up
// (inside `initialize`, on the UI thread), for every event (on the io thread), and before the
// engine goes away (inside `shutdown`).
void on_engine_started(DevToolsPipe& pipe);
void on_engine_event(const DevToolsEvent& event);
void on_engine_stopping(DevToolsPipe& pipe);
// The engine went away by itself (it crashed or was killed): every browser has closed.
void on_engine_lost();
// Forgets what is known of the engine's pages, downloads and dialogs beyond its browsers, which
// have closed: a page creation of it still unanswered makes no browser, and the next engine
// starts with none of it. UI thread.
void forget_engine_pages();

}  // namespace orbitnest::cef::detail
