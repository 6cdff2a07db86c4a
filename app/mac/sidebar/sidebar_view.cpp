#include "app/mac/sidebar/sidebar_view.h"

#include <algorithm>

#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::sidebar {

using namespace appkit;

SidebarView::SidebarView(const Ref<ObActionTarget>& /*target*/,
                         const Ref<ObLibraryFilterDelegate>& filter_delegate,
                         const theme::Palette& palette) {
  root = window::ObFlippedView::create({0, 0, 240, 860});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
  filter_field = NSTextField::create({12, 96, 216, 22});
  filter_field->set_delegate(filter_delegate);
  root->add_subview(filter_field);
  list_scroll = window::make_scroll_view({0, 130, 240, 680});
  list_view = window::ObFlippedView::create({0, 0, 240, 680});
  list_scroll->set_document_view(list_view);
  root->add_subview(list_scroll);
  root->set_hidden(true);
}

void SidebarView::layout(bool visible_now, config::SidebarPosition position_now, NSRect frame) {
  visible = visible_now;
  position = position_now;
  root->set_hidden(!visible);
  if (!visible)
    return;
  root->set_frame(frame);
  filter_field->set_frame({12, 96, std::max(frame.width - 24, 60.0), 22});
  list_scroll->set_frame({0, 130, frame.width, std::max(frame.height - 130, 0.0)});
}

void SidebarView::refresh(const Ref<ObActionTarget>& /*target*/, const theme::Palette& palette,
                          const SidebarRefreshInputs& /*inputs*/) {
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, std::nullopt, 0);
}

void SidebarView::set_space_editor_visible(bool /*visible*/, std::optional<std::string_view>) {}

void SidebarView::set_bookmark_editor_visible(bool /*visible*/, std::optional<std::string_view>,
                                              std::optional<std::string_view>,
                                              std::optional<std::string_view>) {}

void SidebarView::render_library_empty_card(const theme::Palette& /*palette*/,
                                            std::string_view /*message*/) {}

}  // namespace orbitnest::mac::sidebar
