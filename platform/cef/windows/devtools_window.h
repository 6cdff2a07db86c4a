#pragma once

// The engine's developer tools for a page, in a window of their own: a normal top-level window of
// the desktop, which the window manager frames and the user moves, resizes and closes like any
// other, with the DevTools front end filling it as a page fills its view. The page keeps its own
// view in the browser's window. Internal to platform/cef; UI thread only.

#include <memory>
#include <string>

namespace orbitnest::cef {
class RequestContext;
}

namespace orbitnest::cef::detail {

// Opens the front end at `front_end_url` for the page whose target is `inspected_target`; a page
// whose developer tools are open already brings their window to the front instead.
void open_devtools_window(const std::string& inspected_target,
                          const std::string& front_end_url,
                          std::shared_ptr<RequestContext> context);

}  // namespace orbitnest::cef::detail
