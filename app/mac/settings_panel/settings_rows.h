#pragma once

// The row kinds the settings pages are assembled from: headings, muted labels, toggle rows, rows
// of segmented buttons, list cards with up to three buttons, free buttons and the text inputs.
// Every builder adds its views to the page and keeps no reference to them: the page is emptied
// and rebuilt on every redraw. Coordinates are flipped (y grows downwards). Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac::settings_panel {

// A segmented button (flag: selected) or a card button (flag: accent style).
struct SettingsChoice {
  std::string title;
  appkit::Selector selector;
  std::int64_t tag = 0;
  bool flag = false;
};

// `bg_field`, `bg_hover` while hovered, a `border` outline that turns `accent_border` (alpha
// 0.85) while hovered; radius 7.
window::HoverStyle plain_button_style(const theme::Palette& palette);
// `bg_selected` and an `accent_border` outline in both states; radius 7.
window::HoverStyle accent_button_style(const theme::Palette& palette);

// What the builders share for one page.
struct PageContext {
  appkit::NSView& page;
  const appkit::Ref<ObActionTarget>& target;
  const theme::Palette& palette;
  // The row width.
  double width = 0;
};

// A 13-pt semibold label (24, y, R, 18).
void add_section_heading(const PageContext& ctx, std::string_view text, double y);
// An 11.5-pt medium label (24, y, width, 16) in `color`, one line.
void add_muted_label(appkit::NSView& page, std::uint32_t color, std::string_view text, double y,
                     double width);
// A 34-pt button showing the label and "On" or "Off"; a click sends the selector.
void add_toggle_row(const PageContext& ctx, std::string_view label, bool on,
                    std::string_view selector, std::int64_t tag, double y, double width);
// A row of equal 30-pt buttons (at least 48 wide each); nothing for no choices.
void add_segmented_buttons(const PageContext& ctx, std::span<const SettingsChoice> choices,
                           double y, double width);
// A 38-pt card with a title, a monospaced subtitle and one to three buttons at its right.
void add_list_card_row(const PageContext& ctx, std::string_view title, std::string_view subtitle,
                       std::span<const SettingsChoice> choices, double y, double width);
// A button made by `make_hover_button` in the plain or accent style, its title in `tint`.
appkit::Ref<window::ObHoverButton> add_free_button(const PageContext& ctx, appkit::NSRect frame,
                                                   std::string_view title,
                                                   std::string_view selector, std::int64_t tag,
                                                   bool accent, double font_size,
                                                   std::optional<std::uint32_t> tint = {});

// A new 280 x 32 box holding an empty field; Enter in the field sends `enter_selector` to
// `target` when both are given.
SettingsInput make_single_line_input_box(std::string_view placeholder, bool monospaced,
                                         const theme::Palette& palette,
                                         const appkit::Ref<appkit::NSObject>& target = {},
                                         std::optional<std::string_view> enter_selector = {});
// The same with a secure field (always monospaced).
SettingsInput make_secure_input_box(std::string_view placeholder, const theme::Palette& palette,
                                    const appkit::Ref<appkit::NSObject>& target = {},
                                    std::optional<std::string_view> enter_selector = {});
// Frames and restyles the box (x, y, width, 32) and its field; adds the box to the page. The
// field's text is not touched.
void place_input(const PageContext& ctx, const SettingsInput& input, double x, double y,
                 double width);

}  // namespace orbitnest::mac::settings_panel
