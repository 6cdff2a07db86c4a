#pragma once

// The layer's own script, run in an isolated world of every page before the page's scripts:
// it reports what the DevTools protocol does not push (title changes, icon links, the link
// under the pointer, context-menu requests, fullscreen) through the layer's binding.

namespace orbitnest::cef::detail {

const char* engine_page_script();

}  // namespace orbitnest::cef::detail
