#pragma once

// Pages in windows of the engine's own that went out of sight (a tab in the background) keep
// their last picture in the engine: the renderer's shared bitmaps and the display's copies, a few
// megabytes a page. To the engine ours are covered windows, whose pictures it keeps, every one,
// for a quick return; of its own background tabs it keeps only the few shown last. Told that
// memory runs short, it drops the pictures of the pages hidden longest down to those few.
// Internal to platform/cef.

#include <chrono>

namespace orbitnest::cef::detail {

// Once the windows shown have stayed as they are for `kHiddenPicturesDelay` after a page's window
// went out of sight, the engine is asked to drop hidden pages' pictures. A tab shown again
// within that time keeps its picture, and switching back and forth asks nothing. Any thread.
void release_hidden_pictures_soon();

inline constexpr std::chrono::seconds kHiddenPicturesDelay{5};

}  // namespace orbitnest::cef::detail
