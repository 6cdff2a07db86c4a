#pragma once

// The list that drops down under the omnibar while the user types: calculator answer, open
// tabs, bookmarks, history, a go-to row and a search row, at most seven. Rebuilt on every
// keystroke; each row sends "selectOmnibarSuggestionAction:" with its index on mouse-down.
// Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "app/mac/theme/theme.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "core/persistence/omnibar_suggestions.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::overlays {

inline constexpr std::size_t kMaxSuggestionRows = 7;

class OmnibarSuggestionsView {
 public:
  // Never key, so the omnibar keeps the keyboard.
  appkit::Ref<window::ObFloatingWindow> window;
  appkit::Ref<window::ObFlippedView> root;

  explicit OmnibarSuggestionsView(const theme::Palette& palette);
  // Rebuilds the rows and shows the list 4 pt under `anchor` (the omnibar box in content-view
  // coordinates, its y at the box's bottom edge); hides it when there are no rows or the box is
  // narrower than 120 pt. A web-search row shows its subtitle as detail, so the caller names the
  // configured engine there.
  void refresh_and_position(const appkit::Ref<appkit::NSObject>& target,
                            appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                            theme::ThemeMode mode, const theme::Palette& palette,
                            std::span<const persistence::OmnibarSuggestion> suggestions,
                            std::optional<std::size_t> highlighted, appkit::NSRect anchor);
  void hide(appkit::NSWindow& browser_window);
};

}  // namespace orbitnest::mac::overlays
