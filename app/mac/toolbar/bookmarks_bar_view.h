#pragma once

// The bookmarks bar: a 30-pt strip under the toolbar with one button per bookmark folder (a menu
// of its bookmarks) and then the loose bookmarks, as many as fit. Rebuilt on every window refresh
// while it is shown. Main thread only.

#include <span>
#include <string>
#include <vector>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "core/persistence/bookmark_store.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac::toolbar {

// At most this many loose bookmarks get a button.
inline constexpr std::size_t kMaxLooseBookmarkButtons = 16;

class BookmarksBarView {
 public:
  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSView> divider;
  // Holds the buttons; emptied and refilled by every refresh.
  appkit::Ref<window::ObFlippedView> strip;

  // Hidden until the window's layout shows and places it.
  explicit BookmarksBarView(const theme::Palette& palette);
  void refresh(const appkit::Ref<appkit::NSObject>& target, const theme::Palette& palette,
               std::span<const persistence::BookmarkEntry> bookmarks);
};

// The folder names of the bookmarks: trimmed, blank ones left out, each once, in byte order.
std::vector<std::string> bookmark_bar_folders(std::span<const persistence::BookmarkEntry> bookmarks);

}  // namespace orbitnest::mac::toolbar
