#include "app/mac/toolbar/toolbar_view.h"

#include <algorithm>

#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/omnibar_field.h"

namespace orbitnest::mac::toolbar {

using namespace appkit;

ToolbarView::ToolbarView(const Ref<ObActionTarget>& /*target*/,
                         const Ref<ObOmniBarDelegate>& omnibar_delegate,
                         const theme::Palette& palette) {
  root = window::ObFlippedView::create({240, 0, 1140, 50});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  divider = window::make_divider({0, 49, 1140, 1}, palette.border);
  root->add_subview(divider);
  loading_bar = NSView::create({0, 48, 140, 2});
  loading_bar->set_hidden(true);
  root->add_subview(loading_bar);
  omnibar_box = window::ObFlippedView::create({144, 10, 664, 30});
  root->add_subview(omnibar_box);
  omnibar_field = window::ObOmnibarField::create();
  omnibar_field->set_frame({32, 6, 574, 17});
  omnibar_field->set_delegate(omnibar_delegate);
  omnibar_box->add_subview(omnibar_field);
}

void ToolbarView::layout(bool sidebar_visible_now, config::SidebarPosition position, double x,
                         double y, double width) {
  sidebar_visible = sidebar_visible_now;
  sidebar_position = position;
  root->set_frame({x, y, width, 50});
  divider->set_frame({0, 49, width, 1});
  const double inset = ((position == config::SidebarPosition::Left && sidebar_visible) ||
                        position == config::SidebarPosition::Top)
                           ? 12
                           : 78;
  const double right = std::max(width - 12 - 78, inset + 286);
  const double box_width = std::max(right - 10 - (inset + 132), 160.0);
  omnibar_box->set_frame({inset + 132, 10, box_width, 30});
  omnibar_field->set_frame({32, 6, std::max(box_width - 90, 60.0), 17});
}

void ToolbarView::refresh(const theme::Palette& palette, const ToolbarInputs& inputs) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  if (!inputs.omnibar_editing)
    omnibar_field->set_string_value(inputs.omnibar_text);
  const NSRect frame = root->frame();
  layout(sidebar_visible, inputs.sidebar_position, frame.x, frame.y, frame.width);
  update_loading_progress(palette, inputs.loading, inputs.load_progress);
}

void ToolbarView::update_loading_progress(const theme::Palette& /*palette*/, bool loading,
                                          std::uint8_t /*progress*/) {
  loading_bar->set_hidden(!loading);
}

bool ToolbarView::hit_test_omnibar_text_area(NSPoint point) const {
  const NSRect box = omnibar_box->convert_rect_to_view(omnibar_box->bounds(), nullptr);
  return point.x >= box.x && point.x < box.x + box.width && point.y >= box.y &&
         point.y < box.y + box.height;
}

}  // namespace orbitnest::mac::toolbar
