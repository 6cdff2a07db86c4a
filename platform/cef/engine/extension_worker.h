#pragma once

// The zoom of a page shown in the engine's own window. The engine's own zoom is the only one
// that keeps the page laid out at its window's size: the page's CSS viewport shrinks by the
// factor and the window still shows all of it, scrolls to its ends and takes clicks where they
// land. The engine offers that zoom to its extensions only: our extension (engine_extension.h)
// is asked for each change. Internal to platform/cef.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

struct BrowserState;
struct DevToolsEvent;

// Looks for the extension's worker in the engine that just started, lets it do its start, and
// then lets it go a few seconds later, with the engine process it runs in; a zoom starts it
// again (within milliseconds), and it goes again when zooms stop for a while. Any thread.
void start_window_zoom();

// Zooms the page's tab in its window by `factor` (1 for none). The engine forgets a page's zoom
// when the page goes to another document: asked again then. Any thread.
void zoom_page_window(const std::shared_ptr<BrowserState>& state, double factor);

// Evaluates `expression`, a call of the extension's worker that resolves to a string, with the
// worker of the page's context (started again when it was let go), and gives that string. Any
// thread; `reply` runs on the io thread, or at once when the extension does not run.
void call_engine_helper(const std::shared_ptr<BrowserState>& state,
                        std::string expression,
                        std::function<void(Result<std::string>)> reply);

// Whether a target the engine attached is the extension's worker, ours to keep.
bool is_window_zoom_worker(const std::string& target_id);

// Takes the events of the engine's ServiceWorker domain, which only the zoom turns on (to stop
// and start the extension's worker); gives whether the event was one of them.
bool on_window_zoom_event(const DevToolsEvent& event);

}  // namespace orbitnest::cef::detail
