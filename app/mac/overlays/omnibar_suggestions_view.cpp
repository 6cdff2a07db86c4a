#include "app/mac/overlays/omnibar_suggestions_view.h"

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "core/persistence/omnibar_suggestions.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

namespace {
constexpr double kRowHeight = 36;
}

OmnibarSuggestionsView::OmnibarSuggestionsView(const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, 664, kRowHeight}, false);
  root = window::ObFlippedView::create({0, 0, 664, kRowHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 8);
  window->set_content_view(root);
}

void OmnibarSuggestionsView::refresh_and_position(
    const Ref<ObActionTarget>& /*target*/, NSWindow& browser_window, const NSView& content_view,
    theme::ThemeMode theme_mode, const theme::Palette& /*palette*/,
    std::span<const persistence::OmnibarSuggestion> suggestions,
    std::optional<std::size_t> /*highlighted*/, NSRect anchor) {
  if (suggestions.empty()) {
    hide(browser_window);
    return;
  }
  const double height = static_cast<double>(suggestions.size()) * kRowHeight + 8;
  root->set_frame({0, 0, anchor.width, height});
  place_panel(browser_window, content_view, window, {anchor.x, anchor.y + 4, anchor.width, height},
              theme_mode);
}

void OmnibarSuggestionsView::hide(NSWindow& browser_window) {
  detach_panel(browser_window, *window);
}

}  // namespace orbitnest::mac::overlays
