/*
 * Builds the rows and text inputs of the settings pages out of AppKit views. A row builder
 * computes its frame from the caller's `y` and width, styles its views from the palette, wires its
 * buttons to the context's target with a selector and tag, and adds the result to the page. The
 * caller advances `y` itself, since no builder reports the space it used. Inputs work in two
 * stages: a `make_*_input_box` function creates box and field once, and `place_input` frames,
 * recolours and attaches that same pair on a page. Rows start at x 24, and views nested in a row
 * or box use coordinates relative to it.
 */
#include "app/mac/settings_panel/settings_rows.h"

#include <algorithm>

#include "app/mac/mod/action_target.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "platform/appkit/controls.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

window::HoverStyle plain_button_style(const theme::Palette& palette) {
  return window::HoverStyle{theme::Fill{palette.bg_field, 1.0}, theme::Fill{palette.bg_hover, 1.0},
                            theme::Border{palette.border, 1.0, 1.0},
                            theme::Border{palette.accent_border, 0.85, 1.0}, 7};
}

// Passing the same fill and border for both states means that hovering leaves an accent button's
// look unchanged, so a selected choice keeps its selected colours under the pointer.
window::HoverStyle accent_button_style(const theme::Palette& palette) {
  const theme::Fill fill{palette.bg_selected, 1.0};
  const theme::Border border{palette.accent_border, 1.0, 1.0};
  return window::HoverStyle{fill, fill, border, border, 7};
}

void add_section_heading(const PageContext& ctx, std::string_view text, double y) {
  ctx.page.add_subview(
      window::make_label({24, y, ctx.width, 18}, text, ctx.palette.text_primary, true, 13));
}

// Takes the page and a colour instead of a `PageContext`, so the caller decides which palette
// colour the text gets. The font is set after `make_label` to replace the label's weight with
// medium.
void add_muted_label(NSView& page, std::uint32_t color, std::string_view text, double y,
                     double width) {
  auto label = window::make_label({24, y, width, 16}, text, color, false, 11.5);
  label->font = NSFont::system_font(11.5, NSFontWeight::medium);
  window::make_single_line(*label);
  page.add_subview(label);
}

void add_toggle_row(const PageContext& ctx, std::string_view label, bool on,
                    std::string_view selector, std::int64_t tag, double y, double width) {
  const theme::Palette& p = ctx.palette;
  // The button's own title stays empty because the row needs two texts, one at each end; both are
  // laid over it as labels in `content`, which covers the whole button.
  auto row = window::ObHoverButton::create({24, y, width, 34}, "", ctx.target,
                                           Selector(selector), tag);
  row->bordered = false;
  row->apply_style(on ? accent_button_style(p) : plain_button_style(p));
  auto content = window::ObPassThroughView::create({0, 0, width, 34});
  // The 76 points held back are the 12-point left inset, the 8-point gap and the 56 points from
  // the state text's left edge to the row's end. At width 500 the name spans 12 to 436 and the
  // state 444 to 488, which leaves 12 points at the right.
  auto name = window::make_label({12, 9, std::max(width - 76, 60.0), 16}, label, p.text_primary,
                                 false, 12.5);
  name->font = NSFont::system_font(12.5, NSFontWeight::medium);
  window::make_single_line(*name);
  auto state = window::make_label({std::max(width - 56, 60.0), 9, 44, 15}, on ? "On" : "Off",
                                  on ? p.accent : p.text_secondary, false, 11.5);
  state->font = NSFont::monospaced_system_font(11.5, NSFontWeight::regular);
  state->alignment = NSTextAlignment::right;
  content->add_subview(name);
  content->add_subview(state);
  row->add_subview(content);
  ctx.page.add_subview(row);
}

void add_segmented_buttons(const PageContext& ctx, std::span<const SettingsChoice> choices,
                           double y, double width) {
  // Returning here also keeps the division by `n` below from dividing by zero.
  if (choices.empty())
    return;
  const double n = static_cast<double>(choices.size());
  // The gaps are taken off first and the rest is shared equally. Four choices in a width of 500
  // give (500 - 24) / 4 = 119 each, at x 24, 151, 278 and 405, so the last one ends at 524, the
  // row's right edge.
  const double w = (width - 8 * (n - 1)) / n;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const SettingsChoice& choice = choices[i];
    auto button = window::make_hover_button(
        {24 + static_cast<double>(i) * (w + 8), y, std::max(w, 48.0), 30}, choice.title,
        ctx.target, choice.selector, choice.tag,
        choice.flag ? ctx.palette.accent : ctx.palette.text_primary, 11.5);
    button->apply_style(choice.flag ? accent_button_style(ctx.palette)
                                    : plain_button_style(ctx.palette));
    ctx.page.add_subview(button);
  }
}

void add_list_card_row(const PageContext& ctx, std::string_view title, std::string_view subtitle,
                       std::span<const SettingsChoice> choices, double y, double width) {
  const theme::Palette& p = ctx.palette;
  auto card = window::ObFlippedView::create({24, y, width, 38});
  theme::style_layer(*card, theme::Fill{p.bg_field, 1.0}, theme::Border{p.border, 1.0, 1.0}, 7);
  const double n = static_cast<double>(choices.size());
  // Reserves 82 points per button plus 28 so the texts stop before the first button. At width 500
  // with two buttons the text is 308 wide and ends at 320, while the first button starts at 334.
  // The floor of 80 keeps some text visible on a narrow card.
  const double text_width = std::max(width - (82 * n + 12) - 16, 80.0);
  auto title_label = window::make_label({12, 5, text_width, 15}, title, p.text_primary, false, 12);
  title_label->font = NSFont::system_font(12, NSFontWeight::medium);
  window::make_single_line(*title_label);
  auto subtitle_label =
      window::make_label({12, 20, text_width, 14}, subtitle, p.text_secondary, false, 10.5);
  subtitle_label->font = NSFont::monospaced_system_font(10.5, NSFontWeight::regular);
  window::make_single_line(*subtitle_label);
  card->add_subview(title_label);
  card->add_subview(subtitle_label);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const SettingsChoice& choice = choices[i];
    // Counts back from the right edge in steps of 80, a 74-point button and a 6-point gap. At
    // width 500 two buttons land at 334 and 414, the last ending 12 points before the card's edge.
    // The buttons belong to the card, so the page's 24-point offset is not added.
    auto button = window::make_hover_button(
        {width - (n - static_cast<double>(i)) * 80 - 6, 6, 74, 26}, choice.title, ctx.target,
        choice.selector, choice.tag, choice.flag ? p.accent : p.text_primary, 11);
    button->apply_style(choice.flag ? accent_button_style(p) : plain_button_style(p));
    card->add_subview(button);
  }
  ctx.page.add_subview(card);
}

Ref<window::ObHoverButton> add_free_button(const PageContext& ctx, NSRect frame,
                                           std::string_view title, std::string_view selector,
                                           std::int64_t tag, bool accent, double font_size,
                                           std::optional<std::uint32_t> tint) {
  const theme::Palette& p = ctx.palette;
  // `tint` replaces only the title colour; fill and border still follow `accent`. Without a tint,
  // the title is `accent` or `text_primary` to match the style.
  auto button = window::make_hover_button(frame, title, ctx.target, Selector(selector), tag,
                                          tint.value_or(accent ? p.accent : p.text_primary),
                                          font_size);
  button->apply_style(accent ? accent_button_style(p) : plain_button_style(p));
  ctx.page.add_subview(button);
  return button;
}

namespace {

// Shared by creation and placement so both give a box the same look, which equals the resting
// state of a plain button.
void style_input_box(NSView& box, const theme::Palette& palette) {
  theme::style_layer(box, theme::Fill{palette.bg_field, 1.0},
                     theme::Border{palette.border, 1.0, 1.0}, 7);
}

// Sets up either kind of field: the secure maker passes its `NSSecureTextField` as an
// `NSTextField`, so a setting changed here applies to both. The 280-point width is a starting
// value that `place_input` replaces with the page's own.
SettingsInput finish_input_box(Ref<NSTextField> field, std::string_view placeholder, NSFont font,
                               const theme::Palette& palette, const Ref<NSObject>& target,
                               std::optional<std::string_view> enter_selector) {
  auto box = window::ObFlippedView::create({0, 0, 280, 32});
  style_input_box(*box, palette);
  field->set_frame({10, 8, 260, 16});
  field->set_string_value("");
  // The field's own background, bezel, border and focus ring are switched off because the
  // surrounding box draws the fill and outline.
  field->draws_background = false;
  field->bezeled = false;
  field->bordered = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  field->editable = true;
  field->selectable = true;
  field->font = font;
  field->text_color = theme::ns_color(palette.text_primary, 1.0);
  field->placeholder_string = std::string(placeholder);
  // A long value stays on one line: the tail is truncated for display and the cell scrolls while
  // it is edited.
  field->uses_single_line_mode = true;
  field->line_break_mode = NSLineBreakMode::by_truncating_tail;
  field->cell_scrollable = true;
  // Target and action are set as a pair or not at all, so a field given only one of them sends
  // nothing from here.
  if (target && enter_selector) {
    field->set_target(target);
    field->action = Selector(*enter_selector);
  }
  box->add_subview(field);
  return SettingsInput{box, field};
}

}  // namespace

SettingsInput make_single_line_input_box(std::string_view placeholder, bool monospaced,
                                         const theme::Palette& palette,
                                         const Ref<NSObject>& target,
                                         std::optional<std::string_view> enter_selector) {
  const NSFont font = monospaced ? NSFont::monospaced_system_font(11.5, NSFontWeight::regular)
                                 : NSFont::system_font(12.5);
  return finish_input_box(NSTextField::create({10, 8, 260, 16}), placeholder, font, palette,
                          target, enter_selector);
}

SettingsInput make_secure_input_box(std::string_view placeholder, const theme::Palette& palette,
                                    const Ref<NSObject>& target,
                                    std::optional<std::string_view> enter_selector) {
  return finish_input_box(NSSecureTextField::create({10, 8, 260, 16}), placeholder,
                          NSFont::monospaced_system_font(11.5, NSFontWeight::regular), palette,
                          target, enter_selector);
}

// The box and field outlive the page's redraws, so colours are set again from the current palette
// here. Font, placeholder and action keep the values from creation.
void place_input(const PageContext& ctx, const SettingsInput& input, double x, double y,
                 double width) {
  input.box->set_frame({x, y, width, 32});
  style_input_box(*input.box, ctx.palette);
  // Insets the field by 10 points on each side and 8 above and below, so a 180-point box holds a
  // 160-point field; the width never drops below 40.
  input.field->set_frame({10, 8, std::max(width - 20, 40.0), 16});
  input.field->text_color = theme::ns_color(ctx.palette.text_primary, 1.0);
  ctx.page.add_subview(input.box);
}

}  // namespace orbitnest::mac::settings_panel
