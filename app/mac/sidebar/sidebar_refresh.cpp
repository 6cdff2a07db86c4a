// Repainting the sidebar from the window's state, and the tab list of the tabs section.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/sidebar/chrome_styles.h"
#include "app/mac/sidebar/close_tab_button.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/sidebar/tab_context_menu.h"
#include "app/mac/sidebar/tab_list.h"
#include "app/mac/top_tab_bar/tab_display.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/tab_row_view.h"
#include "app/mac/window/views_near_sight.h"
#include "core/keys/shortcut_label.h"
#include "core/state/tab_upkeep.h"
#include "platform/appkit/menu.h"
#include "platform/base/text.h"

namespace orbitnest::mac::sidebar {

using namespace appkit;
using window::make_symbol_image_view;
using window::ObFlippedView;
using window::ObHoverButton;

// The tab list as the last refresh left it, with copies of what its rows show. Rows become views
// only near the part of the list that shows and are built as the list scrolls: a space of
// thousands of tabs would otherwise build and draw thousands of rows on every change.
struct TabListModel {
  // Not owned. It is null until build_tab_list first runs, and show_rows_near does nothing until
  // then.
  NSView* list = nullptr;
  // Kept because rows built later, while scrolling, need the receiver of their actions.
  Ref<NSObject> target;
  // Points at the caller's palette instead of a copy. Scrolling reads it long after refresh
  // returned, so the palette must stay alive until the next build.
  const theme::Palette* palette = nullptr;
  // The rows point at these elements, so changing this vector means computing the rows anew.
  std::vector<state::TabMeta> tabs;
  std::vector<state::Space> spaces;
  std::optional<std::uint64_t> active_tab_id;
  std::optional<std::uint64_t> split_partner;
  std::set<std::uint64_t> agent_tabs;
  // Tab rows and group headers from top to bottom. The place in this vector is also the key into
  // `tops` and `built`.
  std::vector<TabListRow> rows;
  // The top of each row in the list.
  std::vector<double> tops;
  // Shared with each row view built. A build makes a new vector instead of changing this one, so
  // views that still hold the old one see no change.
  std::shared_ptr<const std::vector<window::TabDropSlot>> slots;
  // Width of a full row.
  double row_width = 1;
  // The views of the rows built, by row.
  window::ViewsByIndex built;
  // The active tab last scrolled into view: the list follows the active tab each time another
  // becomes active, and otherwise stays where the person scrolled it.
  std::optional<std::uint64_t> revealed_tab;

  // Builds the rows within a screen's height of `visible` (in the list's coordinates) and takes
  // away those farther off.
  void show_rows_near(NSRect visible);
};

namespace {

// What the filter row shows in one library section: the hint in the filter field, and the title,
// action and tooltip of the one button beside it.
struct SectionControls {
  std::string_view placeholder;
  std::string_view title;
  std::string_view action;
  std::string_view tooltip;
  // Written for a Mac keyboard; shown after the tooltip in the desktop's keys.
  std::string_view shortcut;
};

// Sections 1 to 5; the tabs section has no filter row.
constexpr std::array<SectionControls, kSectionCount> kSectionControls{{
    {},
    {"Filter bookmarks...", "Bar", "toggleBookmarksBarAction:", "Toggle Bookmarks Bar",
     "Cmd+Shift+B"},
    {"Search history...", "Clear", "clearHistoryAction:", "Clear Browsing History"},
    {"Filter downloads...", "Folder", "openDownloadsAction:", "Open Downloads Folder"},
    {"Filter reading list...", "Save", "saveReadingListAction:", "Save Active Page to Reading List",
     "Cmd+Shift+E"},
    {"Filter archived tabs...", "Clear", "clearArchivedTabsAction:", "Clear All Archived Tabs"},
}};

// Asks for the effective theme, so a mode that follows the system counts as whichever look is in
// force.
bool is_light(config::ThemeMode mode) {
  return theme::resolve_effective_theme(mode) == config::ThemeMode::Light;
}

void set_tint(NSImageView& view, uint32_t rgb, double alpha = 1.0) {
  view.content_tint_color = theme::ns_color(rgb, alpha);
}

void set_text_color(NSTextField& label, uint32_t rgb, double alpha = 1.0) {
  label.text_color = theme::ns_color(rgb, alpha);
}

// A new symbol for an existing image view; a symbol the system lacks keeps the old image.
void set_symbol(NSImageView& view, std::string_view symbol, double size) {
  if (auto image = window::sf_symbol(symbol, NSImageSymbolScale::medium, size, NSFontWeight::medium)) {
    view.image = image;
  }
}

// The result points into the given span and lives only as long as its elements. It is null for an
// unknown id, which callers treat as having no space.
const state::Space* find_space(std::span<const state::Space> spaces, uint64_t id) {
  for (const state::Space& space : spaces) {
    if (space.id == id) return &space;
  }
  return nullptr;
}

// An icon is 13 wide and callers step 15 to the left for each, which leaves a gap of 2.
Ref<NSView> status_icon(double x, std::string_view symbol, uint32_t tint, double size) {
  return make_symbol_image_view({x, 10, 13, 14}, symbol, tint, size, NSFontWeight::medium);
}

// The state style of a tab row.
window::HoverStyle tab_row_style(const theme::Palette& p, bool active, bool split) {
  // Tested before `split`, so a tab that is both looks active. Its fill and border are the same
  // with and without the pointer over it.
  if (active) {
    const theme::Border line{p.border, 1.0, 1.0};
    return {theme::Fill{p.bg_selected, 1.0}, theme::Fill{p.bg_selected, 1.0}, line, line, 7};
  }
  if (split) {
    return {theme::Fill{p.bg_field, 1.0}, theme::Fill{p.bg_hover, 1.0},
            theme::Border{p.accent_border, 0.7, 1.0}, theme::Border{p.accent_border, 1.0, 1.0}, 7};
  }
  return {std::nullopt, theme::Fill{p.bg_hover, 1.0}, std::nullopt, std::nullopt, 7};
}

// Builds the views of single rows of the model's list into its list view.
struct TabListBuilder {
  // Holds references only, so a builder must not outlive the show_rows_near call that made it.
  const TabListModel& model;
  const Ref<NSObject>& target;
  const theme::Palette& p;
  NSView& list_view;
  // The views each call added, for taking the row away again.
  std::vector<Ref<NSView>> added;

  void add(const Ref<NSView>& view) {
    // A row can consist of several views. Whatever goes into the list must also be recorded here,
    // or it would stay behind when the row is dropped.
    list_view.add_subview(view);
    added.push_back(view);
  }

  // Expects a row whose group is set. The button covers the whole header and carries the group's
  // id for the toggle and both menu actions; the drawing lies in one view on top of it.
  void add_group_header(const TabListRow& row, double y) {
    const state::TabGroup& group = *row.group;
    const double R = model.row_width;
    auto container = ObFlippedView::create({2, y, R, 28});
    auto button = ObHoverButton::create({0, 0, R, 28}, "", target,
                                        Selector("toggleTabGroupAction:"),
                                        static_cast<int64_t>(group.id));
    button->tool_tip = "Click to collapse or expand group; right-click for group options";
    button->apply_style({theme::Fill{p.bg_field, 0.85}, theme::Fill{p.bg_hover, 1.0},
                         theme::Border{group.color, 0.45, 1.0},
                         theme::Border{group.color, 0.85, 1.0}, 6});
    auto inner = window::ObPassThroughView::create({0, 0, R, 28});
    auto dot = NSView::create({9, 10, 8, 8});
    paint_box(*dot, {group.color, 1.0}, std::nullopt, 4);
    inner->add_subview(dot);
    inner->add_subview(make_symbol_image_view({22, 7, 12, 14},
                                              group.collapsed ? "chevron.right" : "chevron.down",
                                              p.text_secondary, 9.5, NSFontWeight::semibold));
    // The name ends where the count begins: with R at 216 it runs from 38 for 144 points, up to
    // 182, which is also R - 34. The 50-point minimum keeps the width positive in a very narrow
    // list.
    inner->add_subview(one_line_label({38, 6, std::max(R - 72, 50.0), 15}, group.name,
                                      p.text_primary, 11.5, NSFontWeight::semibold));
    auto count = one_line_label({std::max(R - 34, 40.0), 7, 26, 14},
                                std::to_string(row.member_count), p.text_secondary, 10.5,
                                NSFontWeight::regular, NSTextAlignment::center);
    count->font = NSFont::monospaced_system_font(10.5, NSFontWeight::regular);
    inner->add_subview(count);
    button->add_subview(inner);
    auto menu = NSMenu::create("GroupMenu");
    menu->autoenables_items = false;
    menu->add_item(make_ctx_menu_item("Rename Group...", "renameTabGroupAction:", target,
                                      static_cast<int64_t>(group.id), true));
    menu->add_item(make_ctx_menu_item("Ungroup & Remove Folder", "deleteTabGroupAction:", target,
                                      static_cast<int64_t>(group.id), true));
    button->menu = menu;
    container->add_subview(button);
    add(container);
  }

  // Expects a row whose tab is set, and its group too when the row is a grouped one. The container
  // holds the row view and, over it, the close button; the decorations sit inside the row view.
  void add_tab_row(const TabListRow& row, double y) {
    const state::TabMeta& tab = *row.tab;
    const bool grouped = row.kind == TabListRow::Kind::GroupedTab;
    const double indent = grouped ? kGroupedTabIndent : 0;
    // Rows fit the list: the narrowest sidebar still shows the close button whole.
    const double T = std::max(model.row_width - indent, 1.0);
    // An empty optional equals no id, so without an active tab no row is active. The split test
    // works the same way.
    const bool active = model.active_tab_id == tab.id;
    const bool split = model.split_partner == tab.id;
    const bool agent = model.agent_tabs.contains(tab.id);
    const bool media = tab.muted || tab.audible || tab.has_video;
    const bool auto_reload = tab.auto_reload_secs.has_value();

    auto container = ObFlippedView::create({indent + 2, y, T, kTabRowHeight});
    add(container);
    if (grouped) {
      // The coloured bar stands left of the indented container, so it cannot be part of it. It
      // goes through add as a second view of the same row.
      auto bar = NSView::create({6, y + 4, 2, 26});
      paint_box(*bar, {row.group->color, 0.8}, std::nullopt, 1);
      add(bar);
    }
    // Gives the row view what dragging needs: the tab's index, the number of tabs, the row sizes
    // and, below, the drop slots of the whole list. Views exist only for rows near the visible
    // part, so the slots must come from the model.
    auto row_view = window::ObTabRowView::create(
        {0, 0, T, kTabRowHeight}, tab.id, row.index, model.tabs.size(), p.accent_border, target,
        Selector("selectTabAction:"), Selector("reorderTabAction:"), kTabRowHeight, kTabRowPitch);
    row_view->style = tab_row_style(p, active, split);
    row_view->paint();
    row_view->drop_slots = model.slots;

    auto inner = window::ObPassThroughView::create({0, 0, T, kTabRowHeight});
    if (active) {
      auto indicator = NSView::create({3, 8, 2.5, 18});
      paint_box(*indicator, {p.accent_border, 1.0}, std::nullopt, 1.25);
      inner->add_subview(indicator);
    }
    inner->add_subview(top_tab_bar::make_tab_icon({11, 10, 14, 14}, tab, active, p, 11.5));

    // The room kept free on the right, matching the icons placed below. A pinned, sleeping tab
    // reserves 30 + 16 + 16 = 62; with T at 220 the title is 127 wide and ends at 158, while the
    // leftmost icon starts at 162. A new icon needs its share here as well.
    const double reserved = 30 + (split ? 16 : 0) + (tab.pinned ? 16 : 0) + (media ? 16 : 0) +
                            (tab.sleeping ? 16 : 0) + (auto_reload ? 28 : 0) + (agent ? 12 : 0);
    auto title = one_line_label({31, 9, std::max(T - reserved - 31, 48.0), 16},
                                top_tab_bar::tab_display_title(tab),
                                active || split ? p.text_primary : p.text_secondary, 12.5,
                                active ? NSFontWeight::medium : NSFontWeight::regular);
    // Comes after the label is made, so a sleeping tab is dimmed even when it is active or split.
    if (tab.sleeping) set_text_color(*title, p.text_secondary, 0.6);
    inner->add_subview(title);

    // The left edge of the space used so far, just beside the close button at T - 27. Each icon
    // moves it left before being placed, so the statements run from right to left on screen, and
    // an icon that is absent leaves no gap.
    double x = T - 28;
    if (split) inner->add_subview(status_icon(x -= 15, "rectangle.split.2x1", p.accent, 10));
    if (tab.sleeping) inner->add_subview(status_icon(x -= 15, "moon.zzz", p.text_secondary, 9.5));
    if (tab.pinned) {
      inner->add_subview(
          status_icon(x -= 15, "pin.fill", active ? p.accent : p.text_secondary, 9.5));
    }
    if (media) {
      // One icon stands for all three states: muted wins over audible, and video shows only for a
      // tab that is neither.
      const auto [symbol, tint] =
          tab.muted     ? std::pair{"speaker.slash.fill", p.text_secondary}
          : tab.audible ? std::pair{"speaker.wave.2.fill", p.accent}
                        : std::pair{"video.fill", p.text_secondary};
      inner->add_subview(status_icon(x -= 15, symbol, tint, 9.5));
    }
    if (auto_reload) {
      // The label is 26 wide and the step 28, the same amount `reserved` counts for it.
      x -= 28;
      auto interval = one_line_label({x, 10, 26, 14},
                                     state::format_interval_short(*tab.auto_reload_secs), p.accent,
                                     10, NSFontWeight::regular, NSTextAlignment::center);
      interval->font = NSFont::monospaced_system_font(10, NSFontWeight::regular);
      inner->add_subview(interval);
    }
    // Comes last and leaves x alone, so the dot is always the leftmost mark. Another icon added
    // after it would overlap it.
    if (agent) {
      auto dot = NSView::create({x - 10, 14, 6, 6});
      paint_box(*dot, {p.accent_border, 1.0}, std::nullopt, 3);
      inner->add_subview(dot);
    }
    row_view->add_subview(inner);
    row_view->menu = build_tab_context_menu(target, tab_menu_state(tab, active), model.spaces);
    container->add_subview(row_view);

    // Added after the row view and so in front of it: a click on the button reaches the button and
    // does not select the tab.
    auto close = ObCloseTabButton::create({std::max(T - 27, 1.0), 6, 22, 22}, target, tab.id, 9.5,
                                          p.text_secondary);
    close->apply_style(inline_button_style(active ? p.bg_window : p.bg_field));
    container->add_subview(close);
  }
};

}  // namespace

// Keeps views for a window of rows around `visible`. It finds the window by binary search, so
// `tops` must be ascending and as long as `rows`. The list's prepare callback calls it while
// scrolling, and build_tab_list calls it after each rebuild.
void TabListModel::show_rows_near(NSRect visible) {
  if (list == nullptr || rows.empty())
    return;
  // At least 400 points, so a small or empty visible area still gets some rows. For a visible part
  // at 1000 with height 600 the range runs from 400 to 2200.
  const double margin = std::max(visible.height, 400.0);
  const double low = visible.y - margin;
  const double high = visible.y + visible.height + margin;
  // Rows whose top lies below `low` less a row's pitch cannot reach into the range.
  const auto first = static_cast<std::size_t>(
      std::lower_bound(tops.begin(), tops.end(), low - kTabRowPitch) - tops.begin());
  // One past the last row to show: a row whose top is exactly at `high` is left out. Past the end
  // of the list this is rows.size().
  const auto last =
      static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end(), high) - tops.begin());
  window::drop_views_outside(built, first, last);
  TabListBuilder builder{*this, target, *palette, *list, {}};
  for (std::size_t i = first; i < last; ++i) {
    // Views already there are kept as they are, so a scroll pays only for newly reached rows.
    // Changed tabs therefore show only after refresh has emptied `built`.
    if (built.contains(i))
      continue;
    // The vector was moved from in the previous round and its content is unspecified until
    // cleared.
    builder.added.clear();
    if (rows[i].kind == TabListRow::Kind::GroupHeader) {
      builder.add_group_header(rows[i], tops[i]);
    } else {
      builder.add_tab_row(rows[i], tops[i]);
    }
    built.emplace(i, std::move(builder.added));
  }
}

// Repaints the whole sidebar from `content`. Every colour is set again on each call, so a theme
// change needs nothing else. The order matters in the middle: empty the list, lay the sidebar out,
// then build the list, because both list builders measure the scroll view.
void SidebarView::refresh(const Ref<NSObject>& target, const theme::Palette& palette,
                          const SidebarRefreshInputs& content) {
  const theme::Palette& p = palette;
  const bool light = is_light(content.theme_mode);

  // Chrome and title.
  paint_box(*root, {p.bg_chrome, 1.0}, std::nullopt, 0);
  paint_box(*edge_divider, {p.border, 1.0}, std::nullopt, 0);
  layout_button->apply_style(flat_style(p, 6));
  layout_button->content_tint_color = theme::ns_color(p.text_secondary, 1.0);
  title_label->set_string_value(content.is_private ? "orbitnest [Private]" : "orbitnest");
  set_text_color(*title_label, content.is_private ? p.accent : p.text_primary);

  // Space switcher.
  const state::Space* space = find_space(content.spaces, content.active_space_id);
  // Without a known active space nothing counts as isolated, and the lines below fall back to the
  // default icon, the name "Personal" and the count of all given tabs.
  const bool isolated = space != nullptr && space->isolated;
  space_button->apply_style(boxed_style(p));
  space_button->tool_tip = isolated
                               ? "Isolated cookie profile active for this Space (click to switch)"
                               : "Switch or Customize Spaces";
  // The lock of an isolated space wins over its own symbol, and a blank symbol keeps the stack. If
  // the system lacks the chosen symbol, set_symbol leaves the image of the previous refresh.
  std::string icon = "square.stack";
  if (isolated) {
    icon = "lock.fill";
  } else if (space != nullptr && !text::trim(space->icon_symbol).empty()) {
    icon = std::string(text::trim(space->icon_symbol));
  }
  set_symbol(*space_icon, icon, 12);
  // An accent of 0 means the space has no colour of its own. An isolated space uses the palette's
  // accent even if it has one.
  const bool own_accent = space != nullptr && space->accent_color != 0 && !isolated;
  set_tint(*space_icon, own_accent ? space->accent_color : p.accent);
  space_name_label->set_string_value(space != nullptr ? space->name : "Personal");
  set_text_color(*space_name_label, p.text_primary);
  // Counts the space's own tab ids, not the rows, so collapsing a group does not change the
  // number.
  space_count_label->set_string_value(
      std::to_string(space != nullptr ? space->tab_ids.size() : content.tabs.size()));
  set_text_color(*space_count_label, p.text_secondary);
  set_tint(*space_chevron, p.text_secondary);

  // Space editor.
  paint_box(*space_editor, {p.bg_field, 1.0}, p.accent_border, 7);
  set_text_color(*space_editor_field, p.text_primary);
  space_editor_ok->apply_style(flat_style(p, 5));
  space_editor_ok->content_tint_color = theme::ns_color(p.accent, 1.0);
  space_editor_cancel->apply_style(flat_style(p, 5));
  space_editor_cancel->content_tint_color = theme::ns_color(p.text_secondary, 1.0);

  // Section bar and buttons.
  paint_box(*section_bar, {light ? p.bg_hover : p.bg_window, 1.0}, p.border, 7);
  const uint32_t selected_fill = light ? p.bg_field : p.bg_selected;
  const uint32_t hover_fill = light ? p.bg_selected : p.bg_field;
  // The buttons' places are the section numbers, so the order of the array must match them.
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    ObHoverButton& button = *section_buttons[i];
    if (i == content.section) {
      const theme::Border line{p.border, 1.0, 1.0};
      button.apply_style({theme::Fill{selected_fill, 1.0}, theme::Fill{selected_fill, 1.0}, line,
                          line, 5});
      button.content_tint_color = theme::ns_color(p.accent, 1.0);
    } else {
      button.apply_style({std::nullopt, theme::Fill{hover_fill, 1.0}, std::nullopt, std::nullopt, 5});
      button.content_tint_color = theme::ns_color(p.text_secondary, 1.0);
    }
  }

  // Which of the New Tab row and the filter row shows.
  const bool tabs_section = content.section == 0;
  new_tab_button->set_hidden(!tabs_section);
  filter_row->set_hidden(tabs_section);
  add_bookmark_button->set_hidden(content.section != 1);
  // Leaving the bookmarks section closes the editor. Coming back does not open it, since refresh
  // only ever hides it.
  if (content.section != 1) bookmark_editor->set_hidden(true);

  new_tab_button->apply_style(boxed_style(p));
  set_tint(*new_tab_icon, p.text_primary);
  set_text_color(*new_tab_label, p.text_primary);
  set_text_color(*new_tab_shortcut_label, p.text_secondary);

  paint_box(*bookmark_editor, {p.bg_field, 1.0}, p.accent_border, 7);
  for (NSTextField* field :
       {bookmark_title_field.get(), bookmark_url_field.get(), bookmark_folder_field.get()}) {
    set_text_color(*field, p.text_primary);
  }
  bookmark_editor_ok->apply_style(flat_style(p, 5));
  bookmark_editor_ok->content_tint_color = theme::ns_color(p.accent, 1.0);
  bookmark_editor_cancel->apply_style(flat_style(p, 5));
  bookmark_editor_cancel->content_tint_color = theme::ns_color(p.text_secondary, 1.0);

  // The range test protects the table lookup below, which has one entry for each section.
  if (!tabs_section && content.section < kSectionCount) {
    paint_box(*filter_box, {p.bg_field, 1.0}, p.border, 7);
    set_text_color(*filter_field, p.text_primary);
    add_bookmark_button->apply_style(boxed_style(p));
    add_bookmark_button->content_tint_color = theme::ns_color(p.text_primary, 1.0);
    const SectionControls& controls = kSectionControls[content.section];
    filter_field->placeholder_string = std::string(controls.placeholder);
    section_action_button->title = std::string(controls.title);
    // One button serves all the library sections, so its title, action and tooltip must change
    // together.
    section_action_button->action = Selector(controls.action);
    section_action_button->tool_tip =
        controls.shortcut.empty()
            ? std::string(controls.tooltip)
            : fmt::format("{} ({})", controls.tooltip, keys::shortcut_label(controls.shortcut));
    uint32_t tint = content.section == 4 ? p.accent : p.text_primary;
    // While the bookmarks bar is open its button looks pressed: a steady selected fill, an accent
    // border and the accent tint.
    if (content.section == 1 && content.bookmarks_bar_open) {
      const theme::Border line{p.accent_border, 1.0, 1.0};
      section_action_button->apply_style({theme::Fill{p.bg_selected, 1.0},
                                          theme::Fill{p.bg_selected, 1.0}, line, line, 7});
      tint = p.accent;
    } else {
      section_action_button->apply_style(boxed_style(p));
    }
    section_action_button->content_tint_color = theme::ns_color(tint, 1.0);
  }

  // The list is built anew below, after the sidebar is re-laid for the rows it will hold.
  tab_list_->rows.clear();
  // With no rows, show_rows_near returns at once if the layout below asks the list to prepare, so
  // nothing is built from the old state. `built` must be empty too, or new rows at the same places
  // would count as built and stay blank.
  tab_list_->built.clear();
  // Each removal changes the subviews, so the last one is fetched afresh every time; the local
  // reference keeps it alive while it leaves its parent.
  while (!list_view->subviews().empty()) {
    const Ref<NSView> last = list_view->subviews().back();
    last->remove_from_superview();
  }
  relayout_in_place();
  if (tabs_section) {
    build_tab_list(target, p, content);
  } else {
    // Back in the tabs, the list scrolls to the active tab again.
    tab_list_->revealed_tab.reset();
    // A section number out of range leaves the list empty instead of reading past the section
    // tables.
    if (content.section < kSectionCount)
      build_library_list(target, p, content);
  }

  // Footer.
  paint_box(*footer_divider, {p.border, 1.0}, std::nullopt, 0);
  shield_button->apply_style(flat_style(p, 7));
  set_symbol(*shield_icon, content.shield_enabled ? "shield" : "shield.slash", 11.5);
  set_tint(*shield_icon, p.text_secondary, content.shield_enabled ? 1.0 : 0.55);
  set_text_color(*shield_label, content.shield_enabled ? p.text_primary : p.text_secondary);
  shield_count_label->set_string_value(
      content.shield_enabled ? std::to_string(content.total_blocked) + " blocked" : "Off");
  set_text_color(*shield_count_label, p.text_secondary);

  theme_button->apply_style(boxed_style(p));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kThemes{{
      {"moon", "Carbon"}, {"sun.max", "Paper"}, {"circle.lefthalf.filled", "System"}}};
  // The mode's number picks the entry, so the table must keep the order of the enum. A number
  // above 2 is shown as System.
  const auto& [theme_symbol, theme_name] =
      kThemes[std::min<std::size_t>(static_cast<std::size_t>(content.theme_mode), 2)];
  set_symbol(*theme_icon, theme_symbol, 11.5);
  set_tint(*theme_icon, p.text_primary);
  theme_label->set_string_value(theme_name);
  set_text_color(*theme_label, p.text_primary);

  ai_button->apply_style(boxed_style(p));
  if (content.ai_enabled) {
    paint_box(*ai_dot, {p.accent_fill, 1.0}, std::nullopt, 3);
    ai_label->set_string_value("AI On");
    set_text_color(*ai_label, p.accent);
  } else {
    paint_box(*ai_dot, {p.text_secondary, 0.45}, std::nullopt, 3);
    ai_label->set_string_value("AI Off");
    set_text_color(*ai_label, p.text_secondary);
  }
  settings_button->apply_style(boxed_style(p));
  settings_button->content_tint_color = theme::ns_color(p.text_primary, 1.0);
  root->needs_display = true;
}

// Creates the model together with the view that shows it. It must run before the first refresh,
// which uses both without a check.
void SidebarView::make_list_view(NSRect frame) {
  tab_list_ = std::make_shared<TabListModel>();
  auto view = window::ObPreparingView<ObFlippedView>::create(frame);
  // The view holds the model weakly: the callback does not keep it alive, and a view that outlasts
  // it simply prepares nothing.
  view->prepare = [model = std::weak_ptr<TabListModel>(tab_list_)](NSRect visible) {
    if (auto shown = model.lock())
      shown->show_rows_near(visible);
  };
  list_view = view;
}

// Copies the state into the model, works out the rows and their tops, sizes the list and shows the
// rows near the visible part. Last it scrolls to the active tab if that changed. Refresh must have
// cleared `built` before, since this does not.
void SidebarView::build_tab_list(const Ref<NSObject>& target, const theme::Palette& palette,
                                 const SidebarRefreshInputs& content) {
  TabListModel& model = *tab_list_;
  model.list = list_view.get();
  model.target = target;
  model.palette = &palette;
  model.tabs.clear();
  model.tabs.reserve(content.tabs.size());
  // The tabs come as pointers owned elsewhere; scrolling builds rows later, when these may no
  // longer be valid, so the tabs themselves are copied.
  for (const state::TabMeta* tab : content.tabs)
    model.tabs.push_back(*tab);
  model.spaces.assign(content.spaces.begin(), content.spaces.end());
  model.active_tab_id = content.active_tab_id;
  model.split_partner = content.split_partner;
  model.agent_tabs =
      content.agent_tabs != nullptr ? *content.agent_tabs : std::set<std::uint64_t>{};

  // Taken only now that the copy is complete, because a growing vector could move its elements and
  // leave these pointers dangling.
  std::vector<const state::TabMeta*> order;
  order.reserve(model.tabs.size());
  for (const state::TabMeta& tab : model.tabs)
    order.push_back(&tab);
  // The space is looked up in the model's copy, not in `content`, so what the rows point at lasts
  // until the next build.
  model.rows = tab_list_rows(order, find_space(model.spaces, content.active_space_id));

  const NSRect visible = list_scroll->frame();
  // The list is as wide as what shows of it, so no row runs under its right edge.
  const double W = visible.width;
  model.row_width = std::max(W - 4, 1.0);
  auto slots = std::make_shared<std::vector<window::TabDropSlot>>();
  model.tops.clear();
  model.tops.reserve(model.rows.size());
  double y = 0;
  // Every row gets a top, but only tabs get a drop slot: a header followed by two tabs gives three
  // tops and two slots. A slot carries the tab's index, which differs from its place among the
  // rows once there are headers.
  for (const TabListRow& row : model.rows) {
    model.tops.push_back(y);
    if (row.kind != TabListRow::Kind::GroupHeader) {
      slots->push_back({y, static_cast<uint64_t>(row.index)});
    }
    y += row.kind == TabListRow::Kind::GroupHeader ? kGroupHeaderPitch : kTabRowPitch;
  }
  model.slots = std::move(slots);

  // Sizing the list shows the rows near what shows; when its size stays, so does the call.
  list_view->set_frame({0, 0, W, std::max(tab_list_height(model.rows), visible.height)});
  // The clip view's bounds include the scroll offset, which the scroll view's frame lacks. If
  // sizing the list has already shown the rows, this call finds them in `built` and adds nothing.
  model.show_rows_near(list_scroll->content_view().bounds());

  // A hidden sidebar returns without noting the tab as revealed, so the first refresh after it is
  // shown still scrolls there.
  if (root->is_hidden() || !model.active_tab_id || model.active_tab_id == model.revealed_tab)
    return;
  // A tab without a row is not found and `revealed_tab` stays as it was, so the next refresh tries
  // again and scrolls once the row exists.
  for (std::size_t k = 0; k < model.rows.size(); ++k) {
    const TabListRow& row = model.rows[k];
    if (row.kind != TabListRow::Kind::GroupHeader && row.tab->id == *model.active_tab_id) {
      list_scroll->content_view().scroll_rect_to_visible({0, model.tops[k], W, kTabRowHeight});
      model.revealed_tab = model.active_tab_id;
      return;
    }
  }
}

}  // namespace orbitnest::mac::sidebar
