#pragma once

// The omnibar's suggestion list, dropped down under the omnibar box while the user types; the
// rows send `selectOmnibarSuggestionAction:` with their index. Main thread only.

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

namespace orbitnest::persistence {
struct OmnibarSuggestion;
}
namespace orbitnest::mac {
class ObActionTarget;
}

namespace orbitnest::mac::overlays {

class OmnibarSuggestionsView {
 public:
  // Hidden.
  explicit OmnibarSuggestionsView(const theme::Palette& palette);

  // Rebuilds the rows and places the list under `anchor` (the omnibar box in the content view's
  // flipped coordinates, y at its bottom edge), or hides it without rows.
  void refresh_and_position(const appkit::Ref<ObActionTarget>& target,
                            appkit::NSWindow& browser_window, const appkit::NSView& content_view,
                            theme::ThemeMode theme_mode, const theme::Palette& palette,
                            std::span<const persistence::OmnibarSuggestion> suggestions,
                            std::optional<std::size_t> highlighted, appkit::NSRect anchor);
  void hide(appkit::NSWindow& browser_window);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
};

}  // namespace orbitnest::mac::overlays
