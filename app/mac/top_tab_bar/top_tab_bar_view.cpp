#include "app/mac/top_tab_bar/top_tab_bar_view.h"

#include <algorithm>
#include <string>

#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "core/state/browser_store.h"

namespace orbitnest::mac::top_tab_bar {

using namespace appkit;

TopTabBarView::TopTabBarView(const Ref<ObActionTarget>& /*target*/, const theme::Palette& palette) {
  root = window::ObDraggableFlippedView::create({0, 0, 1380, 40});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  bottom_divider = window::make_divider({0, 39, 1380, 1}, palette.border);
  root->add_subview(bottom_divider);
  tab_scroll = window::make_scroll_view({120, 0, 1100, 40});
  tab_strip = window::ObDraggableFlippedView::create({0, 0, 0, 40});
  tab_scroll->set_document_view(tab_strip);
  root->add_subview(tab_scroll);
  root->set_hidden(true);
}

void TopTabBarView::layout(bool visible, double content_width) {
  root->set_hidden(!visible);
  if (!visible)
    return;
  const double width = std::max(content_width, 320.0);
  root->set_frame({0, 0, width, 40});
  bottom_divider->set_frame({0, 39, width, 1});
}

void TopTabBarView::refresh(const Ref<ObActionTarget>& /*target*/, const theme::Palette& palette,
                            const TopTabBarInputs& /*inputs*/) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  layout(!root->is_hidden(), root->frame().width);
}

std::string tab_display_title(const state::TabMeta& tab) {
  return window::truncate_title(tab.title, 28);
}

void add_tab_favicon_or_spinner(NSView& /*content*/, const state::TabMeta& /*tab*/, bool /*active*/,
                                const theme::Palette& /*palette*/, double /*x*/) {}

}  // namespace orbitnest::mac::top_tab_bar
