/*
 * Builds the browser's sidebar as one tree of AppKit-style views and keeps it laid out as its
 * size, side and open editors change. The constructor creates the fixed controls once, in the
 * palette's colours, and wires their clicks to named actions on the caller's target. layout() then
 * places everything from the sidebar's width and height, reading the hidden flags of the two
 * inline editors and the add-bookmark button to decide how much room to leave. The editor setters
 * flip such a flag and run layout() again with the position and frame it last stored. List content
 * comes separately, as library rows handed back to the caller or as a card shown when there is
 * nothing to list.
 */
#include "app/mac/sidebar/sidebar_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/mac/sidebar/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "core/keys/shortcut_label.h"
#include "platform/base/text.h"

namespace orbitnest::mac::sidebar {

using namespace appkit;
using window::make_label;
using window::make_symbol_button;
using window::make_symbol_image_view;
using window::ObFlippedView;
using window::ObHoverButton;
using window::ObPassThroughView;

namespace {

// One button of the section bar. An entry that leaves out the shortcut gets an empty view there,
// which the constructor tests before building the tooltip.
struct SectionButtonSpec {
  std::string_view symbol;
  std::string_view fallback;
  std::string_view tooltip;
  // Written for a Mac keyboard; shown after the tooltip in the desktop's keys.
  std::string_view shortcut;
};

// Written with the Mac command glyph, because new_tab_shortcut_width() recognises a Mac by
// shortcut_label() returning this text unchanged.
constexpr std::string_view kNewTabShortcut = "\u2318T";

// Two glyphs on a Mac; a PC keyboard's spelled-out "Ctrl+T" needs more room.
double new_tab_shortcut_width() {
  return keys::shortcut_label(kNewTabShortcut) == kNewTabShortcut ? 28 : 40;
}

// The order matters: an entry's index becomes its button's tag, and all the buttons send the same
// action, so the tag is what tells the handler which section was picked. Moving an entry changes
// the number it sends; History, for instance, sends 2.
constexpr std::array<SectionButtonSpec, kSectionCount> kSectionButtons{{
    {"square.on.square", "Tabs", "Tabs"},
    {"star", "*", "Bookmarks", "Cmd+Shift+O"},
    {"clock", "H", "History", "Cmd+Y"},
    {"arrow.down.circle", "D", "Downloads", "Cmd+Shift+J"},
    {"book", "R", "Reading List", "Cmd+Shift+E"},
    {"archivebox", "A", "Archived Tabs"},
}};

// Creates an editable one-line field with no background, bezel or focus ring of its own. The
// painted box it is placed in supplies the visible border and fill, so the field would look bare
// anywhere else.
Ref<NSTextField> sidebar_text_field(NSRect frame, std::string_view placeholder, NSFont font,
                                    uint32_t color) {
  auto field = NSTextField::create(frame);
  field->set_string_value("");
  field->editable = true;
  field->selectable = true;
  field->draws_background = false;
  field->bezeled = false;
  field->focus_ring_type = NSFocusRingTypeNone;
  // Lets text longer than the field scroll sideways while typing, which suits the narrow
  // single-line layout.
  field->cell_scrollable = true;
  set_one_line(*field);
  field->text_color = theme::ns_color(color, 1.0);
  field->font = font;
  field->placeholder_string = std::string(placeholder);
  return field;
}

// Field for the bookmark editor. The monospaced face is used for the URL, one point smaller than
// the system font of the other two fields.
Ref<NSTextField> make_editor_field(uint32_t color, NSRect frame, std::string_view placeholder,
                                   bool monospaced) {
  return sidebar_text_field(frame, placeholder,
                            monospaced ? NSFont::monospaced_system_font(11, NSFontWeight::regular)
                                       : NSFont::system_font(12),
                            color);
}

// A button without title; its icons and labels go into the click-through content view.
Ref<ObHoverButton> content_button(NSRect frame, const Ref<NSObject>& target,
                                  std::string_view action, Ref<NSView>& content) {
  auto button = ObHoverButton::create(frame, "", target, Selector(action), 0);
  // The content view starts at 0,0 because it lives in the button's own coordinates, not the
  // sidebar's. It lets clicks through, so pressing an icon or label inside still triggers the
  // button.
  content = ObPassThroughView::create({0, 0, frame.width, frame.height});
  button->add_subview(content);
  return button;
}

Ref<ObHoverButton> styled_symbol_button(NSRect frame, std::string_view symbol,
                                        std::string_view fallback, const Ref<NSObject>& target,
                                        std::string_view action, double size, NSFontWeight weight,
                                        uint32_t tint, const window::HoverStyle& style) {
  auto button = make_symbol_button(frame, symbol, fallback, target, Selector(action), 0, size,
                                   weight, tint);
  button->apply_style(style);
  return button;
}

}  // namespace

double clamp_sidebar_width(double width) {
  return std::clamp(width, kMinSidebarWidth, kMaxSidebarWidth);
}

// Gives the sidebar's rectangle inside the window content. A right sidebar is pushed against the
// right edge: content 1200 wide and a 240 sidebar give x = 960. If the content is narrower than
// the sidebar, x stops at 0 instead of going negative.
NSRect sidebar_frame(SidebarPosition position, double configured_width, NSSize content_size) {
  const double width = clamp_sidebar_width(configured_width);
  const double y = position == SidebarPosition::Top ? kTopBarHeight : 0;
  const double x =
      position == SidebarPosition::Right ? std::max(content_size.width - width, 0.0) : 0;
  // In the Top position the height loses what y took for the top bar; the minimum height wins when
  // the window is shorter than that.
  return {x, y, width, std::max(content_size.height - y, kMinSidebarHeight)};
}

// The frames given here are starting values for a left sidebar 240 wide and 800 high with both
// editors closed; layout() replaces them. A change to a spacing therefore belongs in layout(), and
// a control added here needs a line there too if it must follow the width.
SidebarView::SidebarView(const Ref<NSObject>& target, const Ref<NSObject>& filter_delegate,
                         const theme::Palette& palette) {
  const theme::Palette& p = palette;
  SidebarView& v = *this;
  // Reused by every content_button() call, which points it at the new button's content view. A
  // button's icons and labels must be added before the next such call, or they would land in the
  // wrong button.
  Ref<NSView> content;

  v.root = ObFlippedView::create({0, 0, 240, 800});
  paint_box(*v.root, {p.bg_chrome, 1.0}, std::nullopt, 0);

  // Header and space switcher.
  v.edge_divider = window::make_divider({239, 0, 1, 800}, p.border);
  v.root->add_subview(v.edge_divider);
  v.title_label = one_line_label({80, 13, 118, 18}, "orbitnest", p.text_primary, 13.5,
                                 NSFontWeight::semibold, NSTextAlignment::left);
  v.root->add_subview(v.title_label);
  v.layout_button = styled_symbol_button({202, 9, 26, 26}, "rectangle.topthird.inset.filled", "L",
                                         target, "openLayoutMenuAction:", 12,
                                         NSFontWeight::regular, p.text_secondary, flat_style(p, 6));
  v.layout_button->tool_tip = "Switch Layout (Left Sidebar / Top Tabs Chrome / Right Sidebar)";
  v.root->add_subview(v.layout_button);

  v.space_button = content_button({12, 48, 216, 32}, target, "openSpaceSwitcherMenuAction:", content);
  v.space_button->apply_style(boxed_style(p));
  v.space_button->tool_tip = "Switch or Manage Spaces";
  v.space_icon = make_symbol_image_view({10, 8, 15, 16}, "square.stack", p.text_secondary, 11.5,
                                        NSFontWeight::medium);
  v.space_name_label = one_line_label({30, 8, 130, 16}, "Personal", p.text_primary, 12.5,
                                      NSFontWeight::medium);
  v.space_count_label = one_line_label({162, 8, 26, 15}, "1", p.text_secondary, 11,
                                       NSFontWeight::regular, NSTextAlignment::right);
  v.space_count_label->font = NSFont::monospaced_system_font(11, NSFontWeight::regular);
  v.space_chevron = make_symbol_image_view({194, 8, 14, 16}, "chevron.up.chevron.down",
                                           p.text_secondary, 10, NSFontWeight::semibold);
  for (const auto& view : std::initializer_list<Ref<NSView>>{v.space_icon, v.space_name_label,
                                                             v.space_count_label, v.space_chevron}) {
    content->add_subview(view);
  }
  v.root->add_subview(v.space_button);

  // Space editor.
  v.space_editor = ObFlippedView::create({12, 86, 216, 32});
  paint_box(*v.space_editor, {p.bg_field, 1.0}, p.border, 7);
  // The hidden flag is also layout state: layout() reserves a row for this editor only while it is
  // shown.
  v.space_editor->set_hidden(true);
  v.space_editor_field = sidebar_text_field({10, 8, 150, 16}, "Space name...",
                                            NSFont::system_font(12.5), p.text_primary);
  v.space_editor_field->set_target(target);
  // The field and the checkmark button send the same action, so both ways of confirming reach one
  // handler.
  v.space_editor_field->action = Selector("commitSpaceEditorAction:");
  v.space_editor_ok = styled_symbol_button({162, 4, 24, 24}, "checkmark", "OK", target,
                                           "commitSpaceEditorAction:", 11, NSFontWeight::semibold,
                                           p.accent, flat_style(p, 5));
  v.space_editor_cancel = styled_symbol_button({188, 4, 24, 24}, "xmark", "x", target,
                                               "cancelSpaceEditorAction:", 10.5,
                                               NSFontWeight::semibold, p.text_secondary,
                                               flat_style(p, 5));
  v.space_editor->add_subview(v.space_editor_field);
  v.space_editor->add_subview(v.space_editor_ok);
  v.space_editor->add_subview(v.space_editor_cancel);
  v.root->add_subview(v.space_editor);

  // Section bar: the 212 pt between 2-pt insets split in six.
  v.section_bar = ObFlippedView::create({12, 88, 216, 30});
  paint_box(*v.section_bar, {p.bg_window, 1.0}, p.border, 7);
  // With six sections each button is 212 / 6, about 35.3 pt wide. Button 2 thus starts at 2 + 70.7
  // = 72.7, and the last one ends at 214, leaving the 2 pt inset on the right.
  const double section_width = 212.0 / kSectionCount;
  for (std::size_t tag = 0; tag < kSectionCount; ++tag) {
    const SectionButtonSpec& spec = kSectionButtons[tag];
    auto button = make_symbol_button({2 + section_width * static_cast<double>(tag), 2,
                                      section_width, 26},
                                     spec.symbol, spec.fallback, target,
                                     Selector("selectSidebarSectionAction:"),
                                     static_cast<int64_t>(tag), 11.5, NSFontWeight::medium,
                                     p.text_secondary);
    // Sections without a shortcut show the bare name, as with "Tabs". The others get the shortcut
    // in brackets, spelled for the current desktop's keyboard.
    button->tool_tip = spec.shortcut.empty() ? std::string(spec.tooltip)
                                             : fmt::format("{} ({})", spec.tooltip,
                                                           keys::shortcut_label(spec.shortcut));
    v.section_buttons[tag] = button;
    v.section_bar->add_subview(button);
  }
  v.root->add_subview(v.section_bar);

  // New Tab row, and the filter row in its place (hidden).
  v.new_tab_button = content_button({12, 126, 216, 32}, target, "newTabAction:", content);
  v.new_tab_button->apply_style(boxed_style(p));
  v.new_tab_button->tool_tip = fmt::format("New Tab ({})", keys::shortcut_label("Cmd+T"));
  v.new_tab_icon = make_symbol_image_view({10, 8, 15, 16}, "plus", p.text_primary, 11.5,
                                          NSFontWeight::semibold);
  v.new_tab_label = one_line_label({30, 8, 144, 16}, "New Tab", p.text_primary, 12.5,
                                   NSFontWeight::medium);
  // The label's right edge stays at 206 whichever width applies: 178 + 28 for the glyphs or 166 +
  // 40 for the spelled-out form.
  v.new_tab_shortcut_label =
      one_line_label({206 - new_tab_shortcut_width(), 8, new_tab_shortcut_width(), 15},
                     keys::shortcut_label(kNewTabShortcut), p.text_secondary, 11.5,
                     NSFontWeight::regular, NSTextAlignment::right);
  content->add_subview(v.new_tab_icon);
  content->add_subview(v.new_tab_label);
  content->add_subview(v.new_tab_shortcut_label);
  v.root->add_subview(v.new_tab_button);

  // Has the same frame as the New Tab button, so only one of the two should be visible at a time.
  v.filter_row = ObFlippedView::create({12, 126, 216, 32});
  v.filter_row->set_hidden(true);
  v.filter_box = ObFlippedView::create({0, 1, 158, 30});
  paint_box(*v.filter_box, {p.bg_field, 1.0}, p.border, 7);
  v.filter_field =
      sidebar_text_field({8, 7, 142, 16}, "Filter...", NSFont::system_font(12), p.text_primary);
  // Unlike the editor fields, the filter reports to a delegate and has no action set here.
  v.filter_field->set_delegate(filter_delegate);
  v.filter_box->add_subview(v.filter_field);
  v.filter_row->add_subview(v.filter_box);
  v.add_bookmark_button = styled_symbol_button({134, 1, 28, 30}, "plus", "+", target,
                                               "startAddBookmarkAction:", 11.5,
                                               NSFontWeight::semibold, p.text_primary,
                                               boxed_style(p));
  v.add_bookmark_button->tool_tip = "Add Bookmark / Folder";
  // layout() checks this flag to size the filter box, so showing or hiding the button takes effect
  // on the box only after another layout pass.
  v.add_bookmark_button->set_hidden(true);
  v.filter_row->add_subview(v.add_bookmark_button);
  v.section_action_button = window::make_hover_button({166, 1, 50, 30}, "Clear", target,
                                                      Selector("clearHistoryAction:"), 0,
                                                      p.text_primary, 11.5);
  v.section_action_button->apply_style(boxed_style(p));
  v.filter_row->add_subview(v.section_action_button);
  v.root->add_subview(v.filter_row);

  // Bookmark editor (hidden).
  v.bookmark_editor = ObFlippedView::create({12, 164, 216, 102});
  paint_box(*v.bookmark_editor, {p.bg_field, 1.0}, p.accent_border, 7);
  v.bookmark_editor->set_hidden(true);
  v.bookmark_title_field =
      make_editor_field(p.text_primary, {10, 7, 196, 22}, "Bookmark title...", false);
  v.bookmark_url_field = make_editor_field(p.text_primary, {10, 39, 196, 22}, "https://...", true);
  v.bookmark_folder_field =
      make_editor_field(p.text_primary, {10, 71, 144, 22}, "Folder (optional)...", false);
  // Only the last of the three fields carries the commit action; the title and URL fields have
  // none set here.
  v.bookmark_folder_field->set_target(target);
  v.bookmark_folder_field->action = Selector("commitBookmarkEditorAction:");
  v.bookmark_editor_ok = styled_symbol_button({162, 70, 24, 24}, "checkmark", "OK", target,
                                              "commitBookmarkEditorAction:", 11,
                                              NSFontWeight::semibold, p.accent, flat_style(p, 5));
  v.bookmark_editor_cancel = styled_symbol_button({188, 70, 24, 24}, "xmark", "x", target,
                                                  "cancelBookmarkEditorAction:", 10.5,
                                                  NSFontWeight::semibold, p.text_secondary,
                                                  flat_style(p, 5));
  for (const auto& view : std::initializer_list<Ref<NSView>>{
           v.bookmark_title_field, v.bookmark_url_field, v.bookmark_folder_field,
           v.bookmark_editor_ok, v.bookmark_editor_cancel}) {
    v.bookmark_editor->add_subview(view);
  }
  v.root->add_subview(v.bookmark_editor);

  // List and footer.
  v.list_scroll = window::make_scroll_view({10, 166, 220, 540});
  // The list view has to exist before the scroll view can take it as its document on the next
  // line.
  v.make_list_view({0, 0, 220, 540});
  v.list_scroll->set_document_view(v.list_view);
  v.root->add_subview(v.list_scroll);
  v.footer_divider = window::make_divider({12, 716, 216, 1}, p.border);
  v.root->add_subview(v.footer_divider);

  v.shield_button = content_button({12, 726, 216, 30}, target, "toggleAdblockAction:", content);
  v.shield_button->apply_style(flat_style(p, 7));
  v.shield_icon = make_symbol_image_view({8, 7, 15, 16}, "shield", p.text_secondary, 11.5,
                                         NSFontWeight::medium);
  v.shield_label =
      one_line_label({28, 7, 68, 16}, "Shield", p.text_primary, 12, NSFontWeight::medium);
  v.shield_count_label = one_line_label({124, 7, 84, 15}, "0 blocked", p.text_secondary, 11.5,
                                        NSFontWeight::regular, NSTextAlignment::right);
  v.shield_count_label->font = NSFont::monospaced_system_font(11.5, NSFontWeight::regular);
  content->add_subview(v.shield_icon);
  content->add_subview(v.shield_label);
  content->add_subview(v.shield_count_label);
  v.root->add_subview(v.shield_button);

  v.theme_button = content_button({12, 760, 88, 30}, target, "toggleThemeAction:", content);
  v.theme_button->apply_style(boxed_style(p));
  v.theme_icon =
      make_symbol_image_view({9, 7, 15, 16}, "moon", p.text_primary, 11.5, NSFontWeight::medium);
  v.theme_label =
      one_line_label({28, 7, 56, 15}, "Carbon", p.text_primary, 11.5, NSFontWeight::medium);
  content->add_subview(v.theme_icon);
  content->add_subview(v.theme_label);
  v.root->add_subview(v.theme_button);

  v.ai_button = content_button({106, 760, 88, 30}, target, "toggleAiAction:", content);
  v.ai_button->apply_style(boxed_style(p));
  v.ai_dot = NSView::create({10, 12, 6, 6});
  paint_box(*v.ai_dot, {p.accent_fill, 1.0}, std::nullopt, 3);
  v.ai_label = one_line_label({22, 7, 62, 15}, "AI On", p.accent, 11.5, NSFontWeight::medium);
  content->add_subview(v.ai_dot);
  content->add_subview(v.ai_label);
  v.root->add_subview(v.ai_button);

  v.settings_button = styled_symbol_button({200, 760, 28, 30}, "gearshape", "S", target,
                                           "openBrowserSettingsAction:", 12, NSFontWeight::medium,
                                           p.text_primary, boxed_style(p));
  v.settings_button->tool_tip = fmt::format("Browser Settings ({})", keys::shortcut_label("Cmd+,"));
  v.root->add_subview(v.settings_button);
}

// Places every fixed control for the given frame. Vertical positions hang off t, the top of the
// space button, plus E and B, the extra room taken by an open space editor and bookmark editor.
// Most widths derive from W, the width inside the 12 pt side margins, with lower limits that keep
// sizes positive in a very narrow sidebar.
void SidebarView::layout(bool visible, SidebarPosition new_position, NSRect new_frame) {
  // Position and frame are stored before the early return below, so a relayout of a hidden sidebar
  // still has its real width to pass on.
  position = new_position;
  frame = new_frame;
  root->set_hidden(!visible);
  const double w = new_frame.width;
  const double h = new_frame.height;
  if (!visible) {
    // A hidden sidebar collapses to zero width and its children keep their old frames; the next
    // visible layout places them all again.
    root->set_frame({new_frame.x, new_frame.y, 0, h});
    return;
  }
  root->set_frame(new_frame);
  // The dividing line goes on the side facing the page: the left edge for a right sidebar,
  // otherwise the right edge.
  edge_divider->set_frame(
      {position == SidebarPosition::Right ? 0 : std::max(w - 1, 0.0), 0, 1, h});

  // Header: hidden under the top tab bar.
  double t = 10;
  const bool top = position == SidebarPosition::Top;
  title_label->set_hidden(top);
  layout_button->set_hidden(top);
  if (!top) {
    t = 48;
    // At 240 wide the button sits at 202. In both title variants below the label ends at 196, 6 pt
    // before it: 80 + 116 on the left, 14 + 182 on the right.
    layout_button->set_frame({std::max(w - 38, 140.0), 9, 26, 26});
    // A left sidebar keeps its top-left corner free for the window buttons.
    title_label->set_frame(position == SidebarPosition::Left
                               ? NSRect{80, 13, std::max(w - 124, 52.0), 18}
                               : NSRect{14, 13, std::max(w - 58, 60.0), 18});
  }

  // Below a width of 144 this stays at 120, so the controls stop shrinking with the sidebar.
  const double W = std::max(w - 24, 120.0);
  space_button->set_frame({12, t, W, 32});
  space_icon->set_frame({10, 8, 15, 16});
  space_name_label->set_frame({30, 8, std::max(W - 86, 60.0), 16});
  space_count_label->set_frame({std::max(W - 54, 70.0), 8, 26, 15});
  space_chevron->set_frame({std::max(W - 22, 96.0), 8, 14, 16});

  space_editor->set_frame({12, t + 38, W, 32});
  space_editor_field->set_frame({10, 8, std::max(W - 66, 60.0), 16});
  space_editor_ok->set_frame({W - 54, 4, 24, 24});
  space_editor_cancel->set_frame({W - 28, 4, 24, 24});
  // Room for the 32 pt editor plus a 6 pt gap. With t = 48 the section bar moves from 88 to 126
  // when the editor opens.
  const double E = space_editor->is_hidden() ? 0 : 38;

  section_bar->set_frame({12, t + 40 + E, W, 30});
  const double b = std::max((W - 4) / static_cast<double>(kSectionCount), 20.0);
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    section_buttons[i]->set_frame({2 + b * static_cast<double>(i), 2, b, 26});
  }

  new_tab_button->set_frame({12, t + 78 + E, W, 32});
  filter_row->set_frame({12, t + 78 + E, W, 32});
  new_tab_icon->set_frame({10, 8, 15, 16});
  new_tab_label->set_frame({30, 8, std::max(W - 72, 40.0), 16});
  new_tab_shortcut_label->set_frame(
      {std::max(W - 10 - new_tab_shortcut_width(), 60.0), 8, new_tab_shortcut_width(), 15});

  // Space kept to the right of the filter box. The action button alone takes 50 plus an 8 pt gap,
  // 58; the add button brings 28 more, 86. For W = 216 the box is 158 or 130 wide, and the add
  // button at 134 fits between the box and the action button at 166.
  const double d = add_bookmark_button->is_hidden() ? 58 : 86;
  filter_box->set_frame({0, 1, std::max(W - d, 52.0), 30});
  filter_field->set_frame({8, 7, std::max(W - d - 16, 36.0), 16});
  add_bookmark_button->set_frame({std::max(W - 82, 56.0), 1, 28, 30});
  section_action_button->set_frame({std::max(W - 50, 86.0), 1, 50, 30});

  bookmark_editor->set_frame({12, t + 116 + E, W, 102});
  bookmark_title_field->set_frame({10, 7, std::max(W - 20, 60.0), 22});
  bookmark_url_field->set_frame({10, 39, std::max(W - 20, 60.0), 22});
  bookmark_folder_field->set_frame({10, 71, std::max(W - 72, 50.0), 22});
  bookmark_editor_ok->set_frame({W - 54, 70, 24, 24});
  bookmark_editor_cancel->set_frame({W - 28, 70, 24, 24});
  // The editor's 102 pt height plus a 6 pt gap, added only while it is open, so the list below
  // moves down by the same amount.
  const double B = bookmark_editor->is_hidden() ? 0 : 108;

  // F is the top of the footer, normally 84 pt above the bottom: 716 for a height of 800. In a
  // short sidebar the second value takes over, so the footer stops moving up instead of covering
  // the rows above; with t = 48 and both editors closed it stops at 226.
  const double F = std::max(h - 84, t + 178 + B);
  const double L = t + 118 + E + B;
  // The list fills what is left down to 8 pt above the footer. With h = 800, t = 48 and both
  // editors closed it runs from 166 for 716 - 166 - 8 = 542 pt.
  list_scroll->set_frame({10, L, std::max(w - 20, 120.0), std::max(F - L - 8, 40.0)});

  footer_divider->set_frame({12, F, W, 1});
  shield_button->set_frame({12, F + 10, W, 30});
  shield_icon->set_frame({8, 7, 15, 16});
  shield_label->set_frame({28, 7, 68, 16});
  shield_count_label->set_frame({std::max(W - 92, 90.0), 7, 84, 15});

  // The theme and AI buttons share the width left after the 28 pt settings button and two 6 pt
  // gaps. For W = 216 each gets 88, which puts them at 12 and 106 and the settings button at 200,
  // ending flush with the rows above at 228.
  const double H2 = std::max((W - 40) * 0.5, 52.0);
  theme_button->set_frame({12, F + 44, H2, 30});
  theme_icon->set_frame({9, 7, 15, 16});
  theme_label->set_frame({28, 7, std::max(H2 - 32, 28.0), 15});
  ai_button->set_frame({H2 + 18, F + 44, H2, 30});
  ai_dot->set_frame({10, 12, 6, 6});
  ai_label->set_frame({22, 7, std::max(H2 - 26, 28.0), 15});
  settings_button->set_frame({2 * H2 + 24, F + 44, 28, 30});
}

// Repeats the last layout after a hidden flag has changed. It uses the stored frame rather than
// the root's own, which has zero width while the sidebar is hidden.
void SidebarView::relayout_in_place() {
  layout(!root->is_hidden(), position, frame);
}

// Shows or hides the inline space editor. Without a prefill the field keeps its present text, so
// closing the editor does not clear it.
void SidebarView::set_space_editor_visible(bool visible, std::optional<std::string_view> prefill) {
  // Must come before the relayout, which reads this flag to decide whether the rows below move
  // down.
  space_editor->set_hidden(!visible);
  if (prefill) space_editor_field->set_string_value(*prefill);
  relayout_in_place();
}

// Works like the space editor's setter, with each field replaced only if a value is passed. If the
// sidebar itself is hidden, the new spacing appears at the next visible layout.
void SidebarView::set_bookmark_editor_visible(bool visible, std::optional<std::string_view> title,
                                              std::optional<std::string_view> url,
                                              std::optional<std::string_view> folder) {
  bookmark_editor->set_hidden(!visible);
  if (title) bookmark_title_field->set_string_value(*title);
  if (url) bookmark_url_field->set_string_value(*url);
  if (folder) bookmark_folder_field->set_string_value(*folder);
  relayout_in_place();
}

// Builds one 44 pt row and returns it without attaching it; the caller adds it to the list and
// picks its vertical place through row.y. The whole row is one button, with up to two small
// buttons on top at the right end.
Ref<NSView> SidebarView::build_library_row(const Ref<NSObject>& target,
                                           const theme::Palette& palette, const LibraryRow& row) {
  const theme::Palette& p = palette;
  const double width = row.width;
  auto view = ObFlippedView::create({2, row.y, width, 44});
  auto button = ObHoverButton::create({0, 0, width, 44}, "", target, row.action, row.tag);
  // Fires the row's action on mouse press instead of waiting for the release.
  button->send_action_on_mask = NSEventMaskLeftMouseDown;
  button->tool_tip = std::string(row.tooltip);
  button->apply_style(flat_style(p, 7));
  auto content = ObPassThroughView::create({0, 0, width, 44});
  content->add_subview(
      make_symbol_image_view({10, 14, 15, 16}, row.symbol, row.tint, 11.5, NSFontWeight::medium));

  const std::string_view trimmed = text::trim(row.title);
  // A title that is empty or only whitespace is replaced by the subtitle, so the upper line is not
  // left blank; the subtitle then appears on both lines.
  const std::string_view shown = trimmed.empty() ? row.subtitle : trimmed;
  // Space held back at the right: 36 with a remove button or 10 without, plus 26 for a secondary
  // one. In a 216 wide row with both, room is 62 and the text gets 216 - 62 - 31 = 123, ending at
  // 154, before the secondary button at 164.
  const double room = (row.remove ? 36.0 : 10.0) + (row.secondary ? 26.0 : 0.0);
  const double text_width = std::max(width - room - 31, 56.0);
  content->add_subview(
      one_line_label({31, 5, text_width, 16}, shown, p.text_primary, 12, NSFontWeight::medium));
  content->add_subview(one_line_label({31, 23, text_width, 15}, row.subtitle, p.text_secondary, 11,
                                      NSFontWeight::regular));
  button->add_subview(content);
  // Added before the small buttons, which are its siblings and so lie above it and get their own
  // clicks.
  view->add_subview(button);

  const NSRect far_right{std::max(width - 27, 96.0), 11, 22, 22};
  if (row.secondary) {
    // The secondary button moves left only to make way for a remove button; alone it takes the far
    // right place.
    const NSRect frame = row.remove ? NSRect{std::max(width - 52, 70.0), 11, 22, 22} : far_right;
    auto secondary = make_symbol_button(frame, row.secondary->symbol, "|", target,
                                        row.secondary->action, row.secondary->tag, 9.5,
                                        NSFontWeight::semibold, p.accent);
    secondary->tool_tip = std::string(row.secondary->tooltip);
    secondary->apply_style(inline_button_style(p.bg_field));
    view->add_subview(secondary);
  }
  if (row.remove) {
    auto remove = make_symbol_button(far_right, "xmark", "x", target, row.remove->action,
                                     row.remove->tag, 9.5, NSFontWeight::semibold,
                                     p.text_secondary);
    remove->tool_tip = std::string(row.remove->tooltip);
    remove->apply_style(inline_button_style(p.bg_field));
    view->add_subview(remove);
  }
  return view;
}

// Shows a message card in place of rows. It only adds to the list view, so the caller has to clear
// old rows first, and it takes its size from the scroll view, so layout() should have run for the
// current width.
void SidebarView::render_library_empty_card(const theme::Palette& palette,
                                            std::string_view message) {
  // The card fits the list, however narrow the sidebar.
  const NSRect visible = list_scroll->frame();
  const double lw = visible.width;
  // The list view is set to exactly the visible size, so nothing is left to scroll from a longer
  // list shown before.
  list_view->set_frame({0, 0, lw, visible.height});
  auto card = ObFlippedView::create({2, 2, std::max(lw - 4, 1.0), 76});
  paint_box(*card, {palette.bg_field, 1.0}, palette.border, 7);
  // The label keeps 12 pt on each side of the card: a 220 wide list gives a 216 card and a 192
  // label. The lower limit of 1 keeps both widths positive when the list is narrower than the
  // insets.
  auto label = make_label({12, 14, std::max(lw - 28, 1.0), 48}, message, palette.text_secondary,
                          false, 11.5);
  label->maximum_number_of_lines = 3;
  card->add_subview(label);
  list_view->add_subview(card);
}

}  // namespace orbitnest::mac::sidebar
