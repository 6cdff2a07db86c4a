#include "app/mac/command_palette/command_palette_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "core/commands/palette.h"

namespace orbitnest::mac::command_palette {

using namespace appkit;

namespace {
constexpr double kWidth = 640;
constexpr double kRowHeight = 40;
constexpr double kHeaderHeight = 52;
}  // namespace

CommandPaletteView::CommandPaletteView(
    const Ref<ObActionTarget>& /*target*/, const Ref<ObCommandPaletteDelegate>& field_delegate,
    const Ref<ObCommandPaletteWindowDelegate>& window_delegate, const theme::Palette& palette) {
  window = window::ObFloatingWindow::create({0, 0, kWidth, kHeaderHeight}, true);
  window->set_delegate(window_delegate);
  root = window::ObFlippedView::create({0, 0, kWidth, kHeaderHeight});
  theme::style_layer(*root, theme::Fill{palette.bg_chrome}, theme::Border{palette.border}, 12);
  search_box = window::ObFlippedView::create({10, 8, kWidth - 20, 36});
  root->add_subview(search_box);
  field = NSTextField::create({36, 9, kWidth - 70, 18});
  field->set_delegate(field_delegate);
  search_box->add_subview(field);
  divider = window::make_divider({0, kHeaderHeight - 1, kWidth, 1}, palette.border);
  root->add_subview(divider);
  list = window::ObFlippedView::create({0, kHeaderHeight, kWidth, 0});
  root->add_subview(list);
  window->set_content_view(root);
}

void CommandPaletteView::refresh_and_position(const Ref<ObActionTarget>& /*target*/,
                                              NSWindow& parent_window, const NSView& content_view,
                                              theme::ThemeMode theme_mode,
                                              const theme::Palette& /*palette*/,
                                              std::span<const commands::PaletteItem> items,
                                              std::optional<std::size_t> /*selection*/) {
  const double height = kHeaderHeight + static_cast<double>(items.size()) * kRowHeight;
  root->set_frame({0, 0, kWidth, height});
  list->set_frame({0, kHeaderHeight, kWidth, height - kHeaderHeight});
  const NSRect bounds = content_view.bounds();
  overlays::place_panel(parent_window, content_view, window,
                        {std::max((bounds.width - kWidth) / 2, 0.0), 80, kWidth, height},
                        theme_mode);
}

void CommandPaletteView::focus_field_end() {
  window->make_key_and_order_front();
  window->make_first_responder(field.get());
}

void CommandPaletteView::hide(NSWindow& parent_window) {
  overlays::detach_panel(parent_window, *window);
}

}  // namespace orbitnest::mac::command_palette
