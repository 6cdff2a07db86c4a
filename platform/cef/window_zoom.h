#pragma once

// The zoom of a page shown in the engine's own window. The engine's own zoom is the only one
// that keeps the page laid out at its window's size: the page's CSS viewport shrinks by the
// factor and the window still shows all of it, scrolls to its ends and takes clicks where they
// land. The engine offers that zoom to its extensions only, so a small extension of ours is
// installed the first time a page is zoomed and asked for each change from then on. Internal
// to platform/cef.

#include <filesystem>
#include <memory>
#include <string>

namespace orbitnest::cef::detail {

struct BrowserState;

// Where the extension is written; the engine's profile folder, before the engine starts.
void set_window_zoom_folder(const std::filesystem::path& folder);

// Zooms the page's tab in its window by `factor` (1 for none). The engine forgets a page's zoom
// when the page goes to another document: asked again then. Any thread.
void zoom_page_window(const std::shared_ptr<BrowserState>& state, double factor);

// Whether a target the engine attached is the extension's worker, ours to keep.
bool is_window_zoom_worker(const std::string& target_id);

}  // namespace orbitnest::cef::detail
