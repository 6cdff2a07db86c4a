#include "app/mac/overlays/find_bar_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

namespace {
constexpr double kWidth = 360;
constexpr double kHeight = 44;
}  // namespace

FindBarView::FindBarView(const Ref<ObActionTarget>& /*target*/,
                         const Ref<ObFindFieldDelegate>& field_delegate,
                         const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, kWidth, kHeight}, true);
  root = window::ObFlippedView::create({0, 0, kWidth, kHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 8);
  field = NSTextField::create({12, 12, 200, 20});
  field->set_delegate(field_delegate);
  root->add_subview(field);
  counter = window::make_label({220, 14, 60, 16}, "", palette.text_secondary, false, 11);
  root->add_subview(counter);
  window->set_content_view(root);
}

void FindBarView::attach_and_position(NSWindow& browser_window, const NSView& content_view,
                                      bool visible, theme::ThemeMode theme_mode, double viewport_x,
                                      double viewport_y, double viewport_width) {
  if (!visible) {
    detach_panel(browser_window, *window);
    return;
  }
  const double x = viewport_x + std::max(viewport_width - kWidth - 16, 0.0);
  place_panel(browser_window, content_view, window, {x, viewport_y + 8, kWidth, kHeight},
              theme_mode);
}

void FindBarView::refresh(const theme::Palette& palette, std::uint64_t current_match,
                          std::uint64_t total_matches, bool has_query) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 8);
  counter->set_string_value(has_query ? fmt::format("{}/{}", current_match, total_matches) : "");
}

}  // namespace orbitnest::mac::overlays
