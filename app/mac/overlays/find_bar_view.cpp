#include "app/mac/overlays/find_bar_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "core/keys/shortcut_label.h"

namespace orbitnest::mac::overlays {

using namespace appkit;
using window::ObFlippedView;

namespace {

constexpr double kFullWidth = 324;
constexpr double kHeight = 40;

void style_boxes(FindBarView& bar, const theme::Palette& palette) {
  theme::style_layer(*bar.root, theme::Fill{palette.bg_chrome, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 10);
  theme::style_layer(*bar.field_box, theme::Fill{palette.bg_field, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 6);
}

void style_buttons(FindBarView& bar, const theme::Palette& palette) {
  for (auto* button : {bar.prev_button.get(), bar.next_button.get(), bar.close_button.get()}) {
    window::restyle(*button, window::flat_style(palette, 6));
  }
  window::set_tint(*bar.prev_button, palette.text_primary);
  window::set_tint(*bar.next_button, palette.text_primary);
  window::set_tint(*bar.close_button, palette.text_secondary);
}

}  // namespace

FindBarView::FindBarView(const Ref<NSObject>& target, const Ref<NSObject>& field_delegate,
                         const theme::Palette& palette) {
  root = ObFlippedView::create({0, 0, kFullWidth, kHeight});
  field_box = ObFlippedView::create({8, 6, 174, 28});
  field = NSTextField::create({8, 6, 158, 16});
  field->editable = true;
  field->selectable = true;
  field->draws_background = false;
  field->bezeled = false;
  field->bordered = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  field->font = NSFont::system_font(12.5, NSFontWeight::regular);
  window::set_text_color(*field, palette.text_primary);
  field->placeholder_string = "Find in page...";
  window::make_single_line(*field);
  field->cell_scrollable = true;
  field->set_target(target);
  field->action = "findNextAction:";
  field->set_delegate(field_delegate);
  field_box->add_subview(field);

  counter = window::make_label({186, 12, 46, 15}, "", palette.text_secondary, false, 11);
  counter->font = NSFont::monospaced_system_font(11, NSFontWeight::regular);
  counter->alignment = NSTextAlignment::right;
  window::make_single_line(*counter);

  auto make_button = [&](double x, const char* symbol, const char* fallback, uint32_t tint,
                         const std::string& tooltip, const char* action) {
    auto button = window::make_symbol_button({x, 7, 26, 26}, symbol, fallback, target, action, 0,
                                             11, NSFontWeight::medium, tint);
    button->tool_tip = tooltip;
    return button;
  };
  prev_button = make_button(236, "chevron.up", "^", palette.text_primary,
                            fmt::format("Previous Match ({})", keys::shortcut_label("Cmd+Shift+G")),
                            "findPrevAction:");
  next_button =
      make_button(264, "chevron.down", "v", palette.text_primary,
                  fmt::format("Next Match ({})", keys::shortcut_label("Cmd+G")), "findNextAction:");
  close_button = make_button(292, "xmark", "x", palette.text_secondary, "Close Find (Esc)",
                                 "closeFindBarAction:");

  root->add_subview(field_box);
  root->add_subview(counter);
  root->add_subview(prev_button);
  root->add_subview(next_button);
  root->add_subview(close_button);
  style_boxes(*this, palette);
  style_buttons(*this, palette);

  window = window::ObFloatingWindow::create({0, 0, kFullWidth, kHeight}, true);
  window->set_content_view(root);
}

void FindBarView::attach_and_position(NSWindow& browser_window, const NSView& content_view,
                                      bool visible, theme::ThemeMode mode, double x, double y,
                                      double width) {
  if (!visible) {
    detach_panel(browser_window, *window);
    return;
  }
  const double w = std::min(std::max(width - 16, 220.0), kFullWidth);
  const double box = std::max(w - 150, 80.0);
  root->set_frame({0, 0, w, kHeight});
  field_box->set_frame({8, 6, box, 28});
  field->set_frame({8, 6, std::max(box - 16, 50.0), 16});
  counter->set_frame({w - 138, 12, 46, 15});
  prev_button->set_frame({w - 88, 7, 26, 26});
  next_button->set_frame({w - 60, 7, 26, 26});
  close_button->set_frame({w - 32, 7, 26, 26});
  const double left = std::max(x + width - w - 12, x + 8);
  place_panel(browser_window, content_view, window, {left, y + 12, w, kHeight}, mode);
}

void FindBarView::refresh(const theme::Palette& palette, uint64_t current, uint64_t total,
                          bool has_query) {
  style_boxes(*this, palette);
  window::set_text_color(*field, palette.text_primary);
  if (!has_query) {
    counter->set_string_value("");
  } else if (total > 0) {
    counter->set_string_value(fmt::format("{} / {}", current, total));
  } else {
    counter->set_string_value("0 / 0");
  }
  const bool no_match = has_query && total == 0;
  window::set_text_color(*counter, no_match ? palette.danger : palette.text_secondary);
  style_buttons(*this, palette);
}

}  // namespace orbitnest::mac::overlays
