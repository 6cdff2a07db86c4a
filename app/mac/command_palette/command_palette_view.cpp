/*
 * Builds the palette panel once, then reshapes it for each new set of results. The constructor
 * makes the view tree, a search box, a divider and an empty list under one root, and puts it in a
 * floating window. refresh_and_position discards the old rows, sizes everything from the content
 * view's width and the item count, and places the panel; focus_field_end then gives the field the
 * keyboard. A clicked row sends the target its own index, while the field sends an accept action
 * without one.
 */
#include "app/mac/command_palette/command_palette_view.h"

#include <algorithm>
#include <string>

#include "app/mac/mod/action_target.h"
#include "app/mac/overlays/panel_placement.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/delegates.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "app/mac/window/hover_button.h"
#include "core/commands/palette.h"
#include "core/keys/shortcut_label.h"
#include "platform/appkit/text_view.h"

namespace orbitnest::mac::command_palette {

using namespace appkit;

namespace {

constexpr double kFullWidth = 520;
// Rows are 34 high, so this pitch leaves a gap of 2: row 3 spans 108 to 142 and row 4 starts at
// 144.
constexpr double kRowPitch = 36;

Ref<NSTextField> one_line(NSRect frame, std::string_view text, std::uint32_t color,
                          NSFont font) {
  auto label = window::make_label(frame, text, color, false, 12);
  label->font = font;
  label->uses_single_line_mode = true;
  label->line_break_mode = NSLineBreakMode::by_truncating_tail;
  label->maximum_number_of_lines = 1;
  return label;
}

// Runs at construction and again on every refresh, because these views outlive a theme change and
// would otherwise keep the old colours. The root, search box, field and divider must exist before
// the call.
void style_frame(CommandPaletteView& view, const theme::Palette& p) {
  theme::style_layer(*view.root, theme::Fill{p.bg_chrome, 1.0}, theme::Border{p.border, 1.0, 1.0},
                     10);
  theme::style_layer(*view.search_box, theme::Fill{p.bg_field, 1.0},
                     theme::Border{p.border, 1.0, 1.0}, 7);
  view.field->text_color = theme::ns_color(p.text_primary, 1.0);
  theme::style_layer(*view.divider, theme::Fill{p.border, 1.0}, std::nullopt, 0);
}

Ref<NSView> palette_row(const Ref<ObActionTarget>& target, const theme::Palette& p,
                        const commands::PaletteItem& item, std::size_t index, bool selected,
                        double lw) {
  auto row = window::ObHoverButton::create({0, kRowPitch * static_cast<double>(index), lw, 34}, "",
                                           target, Selector("selectCommandPaletteItemAction:"),
                                           static_cast<std::int64_t>(index));
  if (selected) {
    const theme::Border line{p.border, 1.0, 1.0};
    row->apply_style({theme::Fill{p.bg_selected, 1.0}, theme::Fill{p.bg_selected, 1.0}, line, line, 7});
  } else {
    row->apply_style({std::nullopt, theme::Fill{p.bg_hover, 1.0}, std::nullopt, std::nullopt, 7});
  }
  // This view covers the whole button, so it has to let clicks through for the row's action to
  // fire.
  auto content = window::ObPassThroughView::create({0, 0, lw, 34});
  if (selected) {
    auto bar = NSView::create({3, 8, 2.5, 18});
    theme::style_layer(*bar, theme::Fill{p.accent_border, 1.0}, std::nullopt, 1.25);
    content->add_subview(bar);
  }
  content->add_subview(window::make_symbol_image_view(
      {12, 9, 15, 16}, item.icon, selected ? p.accent : p.text_secondary, 12, NSFontWeight::medium));
  const bool has_shortcut = !item.shortcut.empty();
  // The title gets what the subtitle and the optional shortcut leave. With lw 504 and a shortcut
  // that is 504 - 96 - 140 = 268: the title ends at 302, the subtitle spans 306 to 406 and the
  // shortcut 418 to 492. Without a shortcut the title is 348 wide.
  const double tw = std::max(lw - (has_shortcut ? 96.0 : 16.0) - 140, 120.0);
  content->add_subview(one_line(
      {34, 9, tw, 16}, item.title, p.text_primary,
      NSFont::system_font(12.5, selected ? NSFontWeight::semibold : NSFontWeight::medium)));
  auto subtitle = one_line({tw + 38, 9, 100, 15}, item.subtitle, p.text_secondary,
                           NSFont::system_font(11, NSFontWeight::regular));
  subtitle->alignment = NSTextAlignment::right;
  content->add_subview(subtitle);
  if (has_shortcut) {
    auto shortcut =
        one_line({lw - 86, 9, 74, 15}, keys::shortcut_label(item.shortcut), p.text_secondary,
                 NSFont::monospaced_system_font(11, NSFontWeight::regular));
    shortcut->alignment = NSTextAlignment::right;
    content->add_subview(shortcut);
  }
  row->add_subview(content);
  return row;
}

}  // namespace

CommandPaletteView::CommandPaletteView(const Ref<ObActionTarget>& target,
                                       const Ref<ObCommandPaletteDelegate>& field_delegate,
                                       const Ref<ObCommandPaletteWindowDelegate>& window_delegate,
                                       const theme::Palette& palette) {
  const theme::Palette& p = palette;
  // The frames set here are provisional; refresh_and_position replaces them before the panel is
  // placed. The flipped view puts y = 0 at the top, so row 0 comes first.
  root = window::ObFlippedView::create({0, 0, kFullWidth, 112});
  search_box = window::ObFlippedView::create({10, 10, 500, 36});
  search_box->add_subview(window::make_symbol_image_view({10, 10, 15, 16}, "magnifyingglass",
                                                         p.text_secondary, 12.5,
                                                         NSFontWeight::medium));
  field = NSTextField::create({32, 9, 456, 17});
  field->editable = true;
  field->selectable = true;
  field->draws_background = false;
  field->bezeled = false;
  field->bordered = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  field->font = NSFont::system_font(13.5, NSFontWeight::regular);
  field->placeholder_string = "Type a command, tab, space, or workflow...";
  field->uses_single_line_mode = true;
  field->line_break_mode = NSLineBreakMode::by_truncating_tail;
  // A query wider than the field scrolls along with the caret.
  field->cell_scrollable = true;
  field->set_target(target);
  field->action = Selector("acceptCommandPaletteAction:");
  field->set_delegate(field_delegate);
  search_box->add_subview(field);
  root->add_subview(search_box);
  divider = NSView::create({0, 54, kFullWidth, 1});
  root->add_subview(divider);
  list = window::ObFlippedView::create({8, 60, 504, 44});
  root->add_subview(list);
  style_frame(*this, p);

  window = window::ObFloatingWindow::create({0, 0, kFullWidth, 112}, true);
  window->set_content_view(root);
  window->set_delegate(window_delegate);
}

void CommandPaletteView::refresh_and_position(const Ref<ObActionTarget>& target,
                                              NSWindow& parent_window, const NSView& content_view,
                                              theme::ThemeMode theme_mode,
                                              const theme::Palette& palette,
                                              std::span<const commands::PaletteItem> items,
                                              std::optional<std::size_t> selection) {
  const theme::Palette& p = palette;
  // Removal changes the subview list, so it is read again on each pass. The local reference keeps
  // the view alive until it has been detached.
  while (!list->subviews().empty()) {
    const Ref<NSView> last = list->subviews().back();
    last->remove_from_superview();
  }
  const double W = content_view.bounds().width;
  // The panel keeps 20 free on each side within the limits 320 and 520: a content width of 800
  // gives 520, 500 gives 460 and 300 gives 320. Zero items still count as one row, which holds the
  // message below. The 66 is 58 above the list plus 8 under it, so ten items make a panel 426
  // high.
  const double pw = std::min(std::max(W - 40, 320.0), kFullWidth);
  const double lh = static_cast<double>(std::max<std::size_t>(items.size(), 1)) * kRowPitch;
  const double ph = lh + 66;
  const double lw = std::max(pw - 16, 280.0);
  root->set_frame({0, 0, pw, ph});
  search_box->set_frame({10, 10, pw - 20, 36});
  field->set_frame({32, 9, std::max(pw - 64, 160.0), 17});
  divider->set_frame({0, 54, pw, 1});
  list->set_frame({8, 58, lw, lh});
  style_frame(*this, p);

  // An empty selection equals no index, so then no row is drawn as selected.
  for (std::size_t i = 0; i < items.size(); ++i)
    list->add_subview(palette_row(target, p, items[i], i, selection == i, lw));
  if (items.empty()) {
    list->add_subview(one_line({12, 10, std::max(lw - 24, 10.0), 16},
                               "No matching commands, tabs, spaces, or workflows",
                               p.text_secondary, NSFont::system_font(12, NSFontWeight::regular)));
  }
  // Centred, but never closer than 16 to the left edge: width 800 gives x = 140, while width 300
  // with a panel of 320 would give -10 and uses 16.
  overlays::place_panel(parent_window, content_view, window,
                        {std::max((W - pw) * 0.5, 16.0), 68, pw, ph}, theme_mode);
}

void CommandPaletteView::focus_field_end() {
  window->make_key_and_order_front();
  // The field only has an editor once it is first responder, so this comes before the caret is
  // set. Taking focus selects the field's whole text, and without the empty range at the end the
  // next key would replace the query.
  window->make_first_responder(field.get());
  if (NSTextView* editor = field->current_editor()) {
    const std::size_t end = editor->string().size();
    editor->set_selected_range({end, 0});
  }
}

void CommandPaletteView::hide(NSWindow& parent_window) {
  overlays::detach_panel(parent_window, *window);
}

}  // namespace orbitnest::mac::command_palette
