#pragma once

// A list of thousands of items (the sidebar's tabs, the top tab strip) builds views only for the
// items near what shows; these are they, by item index. Main thread only.

#include <cstddef>
#include <map>
#include <vector>

#include "platform/appkit/view.h"

namespace orbitnest::mac::window {

using ViewsByIndex = std::map<std::size_t, std::vector<appkit::Ref<appkit::NSView>>>;

// Takes the views of the items outside [first, last) out of their superviews and forgets them.
inline void drop_views_outside(ViewsByIndex& built, std::size_t first, std::size_t last) {
  for (auto it = built.begin(); it != built.end();) {
    if (it->first >= first && it->first < last) {
      ++it;
      continue;
    }
    for (const appkit::Ref<appkit::NSView>& view : it->second)
      view->remove_from_superview();
    it = built.erase(it);
  }
}

}  // namespace orbitnest::mac::window
