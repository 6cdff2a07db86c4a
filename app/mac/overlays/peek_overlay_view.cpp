/*
 * Builds the peek panel's views once and fits them to the page area on each showing. The
 * constructor's frames are starting values; attach_and_position computes the panel size from the
 * viewport, lays the children out again from that width and height, and hands the result to
 * place_panel. Colours go through style_panel in both places, so a changed palette takes effect at
 * the next showing.
 */
#include "app/mac/overlays/peek_overlay_view.h"

#include <algorithm>

#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"

namespace orbitnest::mac::overlays {

using namespace appkit;
using window::ObFlippedView;

namespace {

// The divider sits at y 42 and is 1 pt high, so it fills the header's last point and the page area
// starts right below it.
constexpr double kHeaderHeight = 43;

window::HoverStyle open_button_style(const theme::Palette& palette) {
  return window::HoverStyle{theme::Fill{palette.bg_field, 1.0}, theme::Fill{palette.bg_hover, 1.0},
                            theme::Border{palette.border, 1.0, 1.0},
                            theme::Border{palette.accent_border, 1.0, 1.0}, 6};
}

void style_panel(PeekOverlayView& peek, const theme::Palette& palette) {
  theme::style_layer(*peek.root, theme::Fill{palette.bg_chrome, 1.0},
                     theme::Border{palette.accent_border, 0.9, 1.0}, 12);
  theme::style_layer(*peek.divider, theme::Fill{palette.border, 1.0}, std::nullopt, 0);
  theme::style_layer(*peek.page_area, theme::Fill{palette.bg_window, 1.0}, std::nullopt, 0);
  window::restyle(*peek.open_tab_button, open_button_style(palette));
  window::restyle(*peek.open_split_button, open_button_style(palette));
  window::set_tint(*peek.open_tab_button, palette.text_primary);
  window::set_tint(*peek.open_split_button, palette.text_primary);
  window::restyle(*peek.close_button, window::flat_style(palette, 6));
  window::set_tint(*peek.close_button, palette.text_secondary);
}

}  // namespace

PeekOverlayView::PeekOverlayView(const Ref<NSObject>& target, const theme::Palette& palette) {
  root = ObFlippedView::create({0, 0, 780, 560});
  title_label = window::make_label({14, 13, 510, 16}, "Link Peek", palette.text_secondary,
                                        false, 11.5);
  title_label->font = NSFont::monospaced_system_font(11.5, NSFontWeight::regular);
  window::make_single_line(*title_label);
  open_tab_button = window::make_hover_button({534, 8, 96, 26}, "Open in Tab", target,
                                                   "peekOpenTabAction:", 0, palette.text_primary,
                                                   11.5);
  open_split_button = window::make_hover_button({636, 8, 102, 26}, "Open in Split", target,
                                                     "peekOpenSplitAction:", 0,
                                                     palette.text_primary, 11.5);
  close_button =
      window::make_symbol_button({744, 8, 26, 26}, "xmark", "x", target, "closePeekAction:", 0, 11,
                                 NSFontWeight::semibold, palette.text_secondary);
  close_button->tool_tip = "Close Peek (Esc)";
  divider = window::make_divider({0, 42, 780, 1}, palette.border);
  page_area = NSView::create({0, kHeaderHeight, 780, 517});
  for (const Ref<NSView>& view :
       {Ref<NSView>(title_label), Ref<NSView>(open_tab_button),
        Ref<NSView>(open_split_button), Ref<NSView>(close_button), divider,
        page_area}) {
    root->add_subview(view);
  }
  style_panel(*this, palette);
  window = window::ObFloatingWindow::create({0, 0, 780, 560}, true);
  window->set_content_view(root);
}

void PeekOverlayView::attach_and_position(NSWindow& browser_window, const NSView& content_view,
                                          bool open, std::string_view url, theme::ThemeMode mode,
                                          const theme::Palette& palette, NSRect viewport) {
  // When closed, nothing is laid out or restyled; the views keep their last state until the next
  // opening.
  if (!open) {
    detach_panel(browser_window, *window);
    return;
  }
  const double vw = viewport.width;
  const double vh = viewport.height;
  // A share of the viewport held between fixed bounds, then cut so that 24 pt stay free, with 320
  // × 240 as the last floor. A 1000 × 700 viewport gives 840 × 602. At a width of 400, 84 % is
  // 336, the bound lifts it to 440, and the cut brings it to 376.
  const double w = std::min(std::clamp(vw * 0.84, 440.0, 980.0), std::max(vw - 24, 320.0));
  const double h = std::min(std::clamp(vh * 0.86, 320.0, 760.0), std::max(vh - 24, 240.0));
  root->set_frame({0, 0, w, h});
  style_panel(*this, palette);
  // The 270 pt cover the left margin, the three buttons and their gaps: at a width of 840 the
  // title ends at 584 and the first button starts at 594.
  title_label->set_frame({14, 13, std::max(w - 270, 100.0), 15});
  title_label->set_string_value(url);
  window::set_text_color(*title_label, palette.text_secondary);
  open_tab_button->set_frame({w - 246, 8, 96, 26});
  open_split_button->set_frame({w - 144, 8, 102, 26});
  close_button->set_frame({w - 36, 8, 26, 26});
  divider->set_frame({0, 42, w, 1});
  page_area->set_frame({0, kHeaderHeight, w, std::max(h - kHeaderHeight, 80.0)});
  // Centred, but at least 8 pt in from the viewport's left edge: 840 in 1000 starts at 80, while
  // the 320 floor in a 300 pt viewport starts at 8.
  const double x = viewport.x + std::max((vw - w) / 2, 8.0);
  const double y = viewport.y + std::max((vh - h) / 2, 8.0);
  place_panel(browser_window, content_view, window, {x, y, w, h}, mode);
}

}  // namespace orbitnest::mac::overlays
