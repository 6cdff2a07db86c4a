#pragma once

// The find bar: a key-capable panel over the top right of the page with the query field, the
// match counter, previous, next and close. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac {
class ObActionTarget;
class ObFindFieldDelegate;
}  // namespace orbitnest::mac

namespace orbitnest::mac::overlays {

class FindBarView {
 public:
  // Not shown.
  FindBarView(const appkit::Ref<ObActionTarget>& target,
              const appkit::Ref<ObFindFieldDelegate>& field_delegate,
              const theme::Palette& palette);

  // Places the bar at the top right of the viewport, or detaches it when not visible.
  void attach_and_position(appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                           bool visible, theme::ThemeMode theme_mode, double viewport_x,
                           double viewport_y, double viewport_width);
  void refresh(const theme::Palette& palette, std::uint64_t current_match,
               std::uint64_t total_matches, bool has_query);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> field;
  appkit::Ref<appkit::NSTextField> counter;
};

}  // namespace orbitnest::mac::overlays
