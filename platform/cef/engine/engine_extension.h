#pragma once

// The browser's own extension inside the engine that shows pages in windows of its own. The
// engine offers some of its own controls to extensions only: moving a tab into a window of its
// own (engine_windows.h), and turning off its download notices and bubbles, since the browser
// lists downloads itself. Its worker runs only while used (extension_worker.h). The extension is
// written into the engine's profile folder and loaded by the engine at start; it is the only
// extension the engine runs, so one that a local program asks
// the engine to install over the DevTools port never loads. Internal to platform/cef.

#include <filesystem>
#include <string>
#include <vector>

namespace orbitnest::cef::detail {

// The engine's switches for its extensions, writing ours into `profile` first. Without windows,
// or when ours cannot be written (that is reported), the engine runs no extension at all.
std::vector<std::string> engine_extension_switches(const std::filesystem::path& profile,
                                                   bool windows);

// The extension's id in the engine, the same in every profile.
std::string engine_extension_id();

// Whether a service worker's address is our extension's worker.
bool is_engine_extension_worker_url(const std::string& url);

// The scope the extension's worker is registered for ("chrome-extension://<id>/"), from its
// worker's address; empty when the address has none.
std::string engine_extension_scope(const std::string& worker_url);

}  // namespace orbitnest::cef::detail
