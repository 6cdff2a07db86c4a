#pragma once

// The 30-pt bookmarks bar under the toolbar: one button per bookmark folder and loose bookmark.
// Shown only while the window's bookmarks-bar switch is on. Main thread only.

#include <span>

#include "app/mac/theme/theme.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"

namespace orbitnest::persistence {
struct BookmarkEntry;
}
namespace orbitnest::mac {
class ObActionTarget;
}

namespace orbitnest::mac::toolbar {

class BookmarksBarView {
 public:
  // The bar, hidden.
  explicit BookmarksBarView(const theme::Palette& palette);

  // Rebuilds the strip from the window's bookmarks.
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               std::span<const persistence::BookmarkEntry> bookmarks);

  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSView> strip;
};

}  // namespace orbitnest::mac::toolbar
