#pragma once

// The engine's extension's worker (engine_extension.h), for what only an extension may ask of the
// engine, kept running only while it is used. Internal to platform/cef.
//
// A page shown in the engine's own window is not zoomed with it: the engine's own zoom, which
// the extension's tabs API sets, shows the engine's zoom bubble over the page on the first step,
// a second long, though the browser's toolbar already says the zoom. The page is zoomed with the
// DevTools emulation the screen's scale is followed with (browser_targets.cpp): drawn at the
// screen's scale times the zoom and magnified to its window, it lays out at the window's size
// over the zoom as with the engine's own zoom, fills its window, scrolls to its ends and takes
// clicks where they land, and nothing of the engine's shows.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

struct BrowserState;
struct DevToolsEvent;

// Looks for the extension's worker in the engine that just started, lets it do its start, and
// then lets it go a few seconds later, with the engine process it runs in; a call starts it
// again (within milliseconds), and it goes again when calls stop for a while. Any thread.
void start_extension_worker();

// Evaluates `expression`, a call of the extension's worker that resolves to a string, with the
// worker of the page's context (started again when it was let go), and gives that string. Any
// thread; `reply` runs on the io thread, or at once when the extension does not run.
void call_engine_helper(const std::shared_ptr<BrowserState>& state,
                        std::string expression,
                        std::function<void(Result<std::string>)> reply);

// Whether a target the engine attached is the extension's worker, ours to keep.
bool is_extension_worker(const std::string& target_id);

// Takes the events of the engine's ServiceWorker domain, which only this turns on (to stop
// and start the extension's worker); gives whether the event was one of them.
bool on_extension_worker_event(const DevToolsEvent& event);

}  // namespace orbitnest::cef::detail
