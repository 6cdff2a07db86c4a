#pragma once

// The layer's own script, run in an isolated world of every page before the page's scripts:
// it reports what the DevTools protocol does not push (title changes, icon links, the link
// under the pointer, context-menu requests, fullscreen) through the layer's binding.

namespace orbitnest::cef::detail {

const char* engine_page_script();

}  // namespace orbitnest::cef::detail

namespace orbitnest::cef::detail {

// The binding the permission script asks through. It lives in the page's own world (the
// wrapped APIs are the page's), and the script removes it from the page's sight at once. A page
// that reached it anyway could only ask in its own name: the browser takes the asking origin
// from the execution context the call came from, never from the message.
inline constexpr const char* kPermissionBinding = "__obPermissionAsk";

// Wraps the page's permission requests (notifications, geolocation, camera and microphone,
// clipboard reads) on their prototypes, so that each call, on whichever object, asks the browser
// first with `{"id": n, "kind": k}`; the answer comes back to the asking context through
// `__obPermissionAnswer(id, granted)`.
const char* permission_page_script();

}  // namespace orbitnest::cef::detail
