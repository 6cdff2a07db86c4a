#pragma once

// The layer's own script, run in an isolated world of every page before the page's scripts:
// it reports what the DevTools protocol does not push (title changes, icon links, the link
// under the pointer, context-menu requests, fullscreen) through the layer's binding.

namespace orbitnest::cef::detail {

const char* engine_page_script();

}  // namespace orbitnest::cef::detail

namespace orbitnest::cef::detail {

// The binding the permission script asks through. It lives in the page's own world (the
// wrapped APIs are the page's), and the script removes it from the page's sight at once.
inline constexpr const char* kPermissionBinding = "__obPermissionAsk";

// Wraps the page's permission requests (notifications, geolocation, camera and microphone,
// clipboard reads) so that each one asks the browser first; the answer comes back through
// `__obPermissionAnswer(id, granted)`.
const char* permission_page_script();

}  // namespace orbitnest::cef::detail
