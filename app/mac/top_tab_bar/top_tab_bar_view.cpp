#include "app/mac/top_tab_bar/top_tab_bar_view.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/sidebar/chrome_styles.h"
#include "app/mac/sidebar/close_tab_button.h"
#include "app/mac/sidebar/tab_context_menu.h"
#include "app/mac/top_tab_bar/tab_display.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/views_near_sight.h"
#include "core/keys/shortcut_label.h"
#include "platform/base/text.h"

namespace orbitnest::mac::top_tab_bar {

using namespace appkit;
using sidebar::boxed_style;
using sidebar::flat_style;
using sidebar::paint_box;
using window::ObDraggableFlippedView;
using window::ObHoverButton;
using window::ObPassThroughView;

constexpr double kPinnedWidth = 34;
constexpr double kTabGap = 4;
constexpr double kMinTabWidth = 112;
constexpr double kMaxTabWidth = 210;

// The strip as the last refresh left it, with copies of what its tabs show. Tabs become views only
// near the part of the strip that shows and are built as it scrolls: a space of thousands of tabs
// would otherwise build and draw thousands of buttons on every change.
struct TabStripModel {
  struct Item {
    std::size_t tab = 0;  // in `tabs`
    double x = 0;
    // A separator after it.
    bool separator = false;
  };
  NSView* strip = nullptr;
  Ref<NSObject> target;
  const theme::Palette* palette = nullptr;
  std::vector<state::TabMeta> tabs;
  std::vector<state::Space> spaces;
  std::optional<state::Space> space;
  std::optional<std::uint64_t> active_tab_id;
  std::optional<std::uint64_t> split_partner;
  std::set<std::uint64_t> busy_tabs;
  // Pinned tabs first, then the others, left to right.
  std::vector<Item> items;
  std::size_t pinned = 0;
  // Width of an unpinned tab.
  double tab_width = kMinTabWidth;
  // The views of the items built, by item.
  window::ViewsByIndex built;

  bool is_active(const state::TabMeta& tab) const { return active_tab_id == tab.id; }
  bool is_split(const state::TabMeta& tab) const {
    return !is_active(tab) && split_partner == tab.id;
  }
  // Builds the tabs within a strip's width of `visible` (in the strip's coordinates) and takes
  // away those farther off.
  void show_tabs_near(NSRect visible);
  void clear() {
    items.clear();
    built.clear();
  }
};

namespace {

Ref<ObHoverButton> bar_button(NSRect frame, std::string_view symbol, std::string_view fallback,
                              const Ref<NSObject>& target, std::string_view action,
                              NSFontWeight weight, uint32_t tint, const theme::Palette& p,
                              std::string_view tooltip) {
  auto button = window::make_symbol_button(frame, symbol, fallback, target, Selector(action), 0, 13,
                                           weight, tint);
  button->apply_style(flat_style(p, 6));
  button->tool_tip = std::string(tooltip);
  return button;
}

window::HoverStyle tab_style(const theme::Palette& p, bool active, bool split) {
  if (active) {
    const theme::Border line{p.border, 1.0, 1.0};
    return {theme::Fill{p.bg_field, 1.0}, theme::Fill{p.bg_field, 1.0}, line, line, 7};
  }
  if (split) {
    return {theme::Fill{p.bg_field, 0.7}, theme::Fill{p.bg_hover, 1.0},
            theme::Border{p.accent_border, 0.7, 1.0}, theme::Border{p.accent_border, 1.0, 1.0}, 7};
  }
  return {std::nullopt, theme::Fill{p.bg_hover, 0.85}, std::nullopt, std::nullopt, 7};
}

struct TabButtonBuilder {
  const Ref<NSObject>& target;
  const theme::Palette& p;
  const TabStripModel& content;

  // A titleless button selecting the tab, with its content view, tooltip and context menu.
  Ref<ObHoverButton> tab_button(NSRect frame, const state::TabMeta& tab, bool active, bool split,
                                Ref<NSView>& inner) const {
    auto button = ObHoverButton::create(frame, "", target, Selector("selectTabAction:"),
                                        static_cast<int64_t>(tab.id));
    // Chosen as the button goes down: the page switched to is on its way while the button is
    // still held, a tenth of a second or so of a person's click.
    button->send_action_on_mask = NSEventMaskLeftMouseDown;
    button->tool_tip = tab_display_title(tab);
    button->apply_style(tab_style(p, active, split));
    inner = ObPassThroughView::create({0, 0, frame.width, frame.height});
    button->add_subview(inner);
    button->menu = sidebar::build_tab_context_menu(target, sidebar::tab_menu_state(tab, active),
                                                   content.spaces);
    return button;
  }

  Ref<NSView> pinned(double x, const state::TabMeta& tab, bool active, bool split) const {
    Ref<NSView> inner;
    auto button = tab_button({x, 0, kPinnedWidth, 28}, tab, active, split, inner);
    if (active) {
      auto bar = NSView::create({6, 0, 22, 2});
      paint_box(*bar, {p.accent_border, 1.0}, std::nullopt, 1);
      inner->add_subview(bar);
    }
    add_tab_favicon_or_spinner(*inner, tab, active, p, 10);
    auto dot = NSView::create({27, 4, 4, 4});
    paint_box(*dot, {p.accent_border, 0.9}, std::nullopt, 2);
    inner->add_subview(dot);
    return button;
  }

  Ref<NSView> unpinned(double x, double T, const state::TabMeta& tab, bool active, bool split,
                       const state::Space* space) const {
    auto slot = window::ObFlippedView::create({x, 0, T, 28});
    Ref<NSView> inner;
    auto button = tab_button({0, 0, T, 28}, tab, active, split, inner);
    const state::TabGroup* group = nullptr;
    if (space != nullptr && tab.group_id) {
      for (const state::TabGroup& candidate : space->tab_groups) {
        if (candidate.id == *tab.group_id) {
          group = &candidate;
          break;
        }
      }
    }
    if (group != nullptr || active) {
      auto bar = NSView::create({8, 0, std::max(T - 16, 16.0), 2});
      paint_box(*bar, {group != nullptr ? group->color : p.accent_border, 1.0}, std::nullopt, 1);
      inner->add_subview(bar);
    }
    add_tab_favicon_or_spinner(*inner, tab, active, p, 9);

    const bool sound = tab.muted || tab.audible;
    const bool busy = content.busy_tabs.contains(tab.id);
    const double reserved = (split ? 40.0 : 26.0) + (sound ? 14.0 : 0.0) + (busy ? 10.0 : 0.0);
    auto title = sidebar::one_line_label({28, 6, std::max(T - 28 - reserved, 32.0), 16},
                                         tab_display_title(tab),
                                         active || split ? p.text_primary : p.text_secondary, 12,
                                         active ? NSFontWeight::medium : NSFontWeight::regular);
    if (tab.sleeping) title->text_color = theme::ns_color(p.text_secondary, 0.6);
    inner->add_subview(title);

    double m = T - 24;
    if (sound) {
      inner->add_subview(window::make_symbol_image_view(
          {T - 38, 8, 12, 12}, tab.muted ? "speaker.slash.fill" : "speaker.wave.2.fill",
          tab.muted ? p.text_secondary : p.accent, 9, NSFontWeight::medium));
      m = T - 38;
    }
    if (split) {
      m -= 14;
      inner->add_subview(window::make_symbol_image_view({m, 8, 12, 12}, "rectangle.split.2x1",
                                                        p.accent, 9.5, NSFontWeight::medium));
    }
    if (busy) {
      auto dot = NSView::create({m - 9, 11, 6, 6});
      paint_box(*dot, {p.accent_border, 1.0}, std::nullopt, 3);
      inner->add_subview(dot);
    }
    slot->add_subview(button);

    auto close = sidebar::ObCloseTabButton::create({std::max(T - 23, 60.0), 4, 20, 20}, target,
                                                   tab.id, 9, p.text_secondary);
    close->apply_style(sidebar::inline_button_style(active ? p.bg_window : p.bg_field));
    slot->add_subview(close);
    return slot;
  }
};

}  // namespace

void TabStripModel::show_tabs_near(NSRect visible) {
  if (strip == nullptr || items.empty())
    return;
  const double margin = std::max(visible.width, 400.0);
  const double low = visible.x - margin;
  const double high = visible.x + visible.width + margin;
  const auto starts_before = [](const Item& item, double x) { return item.x < x; };
  const auto first = static_cast<std::size_t>(
      std::lower_bound(items.begin(), items.end(), low - kMaxTabWidth, starts_before) -
      items.begin());
  const auto last = static_cast<std::size_t>(
      std::lower_bound(items.begin(), items.end(), high, starts_before) - items.begin());
  window::drop_views_outside(built, first, last);
  const TabButtonBuilder builder{target, *palette, *this};
  const state::Space* own_space = space ? &*space : nullptr;
  for (std::size_t i = first; i < last; ++i) {
    if (built.contains(i))
      continue;
    const Item& item = items[i];
    const state::TabMeta& tab = tabs[item.tab];
    std::vector<Ref<NSView>> views;
    views.push_back(i < pinned ? builder.pinned(item.x, tab, is_active(tab), is_split(tab))
                               : builder.unpinned(item.x, tab_width, tab, is_active(tab),
                                                  is_split(tab), own_space));
    if (item.separator) {
      auto separator = NSView::create({item.x + tab_width + 1.5, 7, 1, 14});
      paint_box(*separator, {palette->border, 0.7}, std::nullopt, 0);
      views.push_back(separator);
    }
    for (const Ref<NSView>& view : views)
      strip->add_subview(view);
    built.emplace(i, std::move(views));
  }
}

TopTabBarView::TopTabBarView(const Ref<NSObject>& target, const theme::Palette& palette) {
  const theme::Palette& p = palette;
  TopTabBarView& v = *this;
  v.root = ObDraggableFlippedView::create({0, 0, 1380, kBarHeight});
  paint_box(*v.root, {p.bg_window, 1.0}, std::nullopt, 0);
  v.root->set_hidden(true);
  v.bottom_divider = window::make_divider({0, 39, 1380, 1}, p.border);
  v.root->add_subview(v.bottom_divider);

  v.space_button = ObHoverButton::create({78, 6, 104, 28}, "", target,
                                         Selector("openSpaceSwitcherMenuAction:"), 0);
  v.space_button->apply_style(boxed_style(p));
  v.space_button->tool_tip = fmt::format("Switch Space ({})", keys::shortcut_label("Ctrl+1-9"));
  auto inner = ObPassThroughView::create({0, 0, 104, 28});
  v.space_icon = window::make_symbol_image_view({8, 7, 13, 14}, "folder.fill", p.accent, 11,
                                                NSFontWeight::medium);
  v.space_name_label = sidebar::one_line_label({25, 6, 62, 15}, "Personal", p.text_primary, 11.5,
                                               NSFontWeight::semibold);
  v.space_chevron = window::make_symbol_image_view({88, 8, 10, 12}, "chevron.down",
                                                   p.text_secondary, 9, NSFontWeight::medium);
  inner->add_subview(v.space_icon);
  inner->add_subview(v.space_name_label);
  inner->add_subview(v.space_chevron);
  v.space_button->add_subview(inner);
  v.root->add_subview(v.space_button);

  v.space_divider = window::make_divider({189, 11, 1, 18}, p.border);
  v.root->add_subview(v.space_divider);

  v.tab_scroll = NSScrollView::create({196, 6, 980, 28});
  v.tab_scroll->draws_background = false;
  v.tab_scroll->has_vertical_scroller = false;
  v.tab_scroll->has_horizontal_scroller = false;
  v.tab_scroll->autohides_scrollers = true;
  v.tab_scroll->automatically_adjusts_content_insets = false;
  v.tab_scroll->content_insets = {};
  v.strip_ = std::make_shared<TabStripModel>();
  auto strip = window::ObPreparingView<ObDraggableFlippedView>::create({0, 0, 980, 28});
  strip->prepare = [model = std::weak_ptr<TabStripModel>(v.strip_)](NSRect visible) {
    if (auto shown = model.lock())
      shown->show_tabs_near(visible);
  };
  v.tab_strip = strip;
  v.tab_scroll->set_document_view(v.tab_strip);
  v.root->add_subview(v.tab_scroll);

  v.new_tab_button =
      bar_button({260, 6, 28, 28}, "plus", "+", target, "newTabAction:", NSFontWeight::medium,
                 p.text_primary, p, fmt::format("New Tab ({})", keys::shortcut_label("Cmd+T")));
  v.layout_button = bar_button({1312, 6, 28, 28}, "rectangle.topthird.inset.filled", "L", target,
                               "openLayoutMenuAction:", NSFontWeight::regular, p.text_primary, p,
                               "Switch Sidebar / Tab Bar Layout (Left / Top Chrome / Right)");
  v.settings_button =
      bar_button({1344, 6, 28, 28}, "gearshape", "S", target,
                 "openBrowserSettingsAction:", NSFontWeight::regular, p.text_secondary, p,
                 fmt::format("Browser Settings ({})", keys::shortcut_label("Cmd+,")));
  v.root->add_subview(v.new_tab_button);
  v.root->add_subview(v.layout_button);
  v.root->add_subview(v.settings_button);
}

void TopTabBarView::layout(bool visible, double width) {
  root->set_hidden(!visible);
  if (!visible) {
    root->set_frame({0, 0, std::max(width, 320.0), 0});
    return;
  }
  const double w = std::max(width, 360.0);
  root->set_frame({0, 0, w, kBarHeight});
  bottom_divider->set_frame({0, 39, w, 1});

  const double s = std::clamp(space_button_width, 74.0, 134.0);
  space_button->set_frame({78, 6, s, 28});
  space_icon->set_frame({8, 7, 13, 14});
  space_name_label->set_frame({25, 6, std::max(s - 42, 26.0), 15});
  space_chevron->set_frame({std::max(s - 16, 52.0), 8, 10, 12});
  space_divider->set_frame({s + 85, 11, 1, 18});

  settings_button->set_frame({w - 38, 6, 28, 28});
  layout_button->set_frame({w - 70, 6, 28, 28});

  const double x0 = s + 93;
  const double available = std::max(w - 108 - x0, 60.0);
  const double shown = std::min(tabs_width, available);
  tab_scroll->set_frame({x0, 6, std::max(shown, 36.0), 28});
  // Right after the last tab, but never closer than 6 pt to the layout button.
  new_tab_button->set_frame({std::min(x0 + shown + 4, w - 104), 6, 28, 28});
  clamp_scroll_offset();
  reveal_active_tab();
}

void TopTabBarView::reveal_active_tab() {
  const TabStripModel& model = *strip_;
  // A strip made narrower, or tabs made narrower, can leave the active tab out of sight
  // though it stayed the same tab: each such change shows it again.
  const StripFit fit{tab_scroll->frame().width, model.tab_width};
  if (!model.active_tab_id || (model.active_tab_id == revealed_tab_ && fit == revealed_fit_))
    return;
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (model.tabs[model.items[i].tab].id != *model.active_tab_id)
      continue;
    const double width = i < model.pinned ? kPinnedWidth : model.tab_width;
    tab_scroll->content_view().scroll_rect_to_visible({model.items[i].x, 0, width, 28});
    revealed_tab_ = model.active_tab_id;
    revealed_fit_ = fit;
    return;
  }
}

void TopTabBarView::clamp_scroll_offset() {
  NSClipView& clip = tab_scroll->content_view();
  const double furthest = std::max(tabs_width - tab_scroll->frame().width, 0.0);
  clip.scroll_to_point({std::clamp(clip.bounds().x, 0.0, furthest), 0});
}

void TopTabBarView::refresh(const Ref<NSObject>& target, const theme::Palette& palette,
                            const TopTabBarInputs& content) {
  const theme::Palette& p = palette;
  paint_box(*root, {p.bg_window, 1.0}, std::nullopt, 0);
  paint_box(*bottom_divider, {p.border, 1.0}, std::nullopt, 0);
  paint_box(*space_divider, {p.border, 1.0}, std::nullopt, 0);
  space_button->apply_style(boxed_style(p));
  for (ObHoverButton* button : {new_tab_button.get(), layout_button.get()}) {
    button->apply_style(flat_style(p, 6));
    button->content_tint_color = theme::ns_color(p.text_primary, 1.0);
  }
  settings_button->apply_style(flat_style(p, 6));
  settings_button->content_tint_color = theme::ns_color(p.text_secondary, 1.0);
  space_chevron->content_tint_color = theme::ns_color(p.text_secondary, 1.0);

  const state::Space* space = nullptr;
  for (const state::Space& candidate : content.spaces) {
    if (candidate.id == content.active_space_id) {
      space = &candidate;
      break;
    }
  }
  const std::string name = space != nullptr ? space->name : "Personal";
  const std::string icon =
      space != nullptr && !space->icon_symbol.empty() ? space->icon_symbol : "folder.fill";
  const uint32_t color = space != nullptr ? space->accent_color : p.accent;
  space_button_width =
      std::clamp(static_cast<double>(text::char_count(name)) * 6.8 + 44, 76.0, 134.0);
  space_name_label->set_string_value(name);
  space_name_label->text_color = theme::ns_color(p.text_primary, 1.0);
  if (auto image = window::sf_symbol(icon, NSImageSymbolScale::small, 11, NSFontWeight::medium)) {
    space_icon->image = image;
  }
  space_icon->content_tint_color = theme::ns_color(color, 1.0);

  strip_->clear();
  while (!tab_strip->subviews().empty()) {
    const Ref<NSView> last = tab_strip->subviews().back();
    last->remove_from_superview();
  }

  TabStripModel& model = *strip_;
  model.strip = tab_strip.get();
  model.target = target;
  model.palette = &palette;
  model.tabs.clear();
  model.tabs.reserve(content.tabs.size());
  for (const state::TabMeta* tab : content.tabs) {
    if (tab->pinned)
      model.tabs.push_back(*tab);
  }
  model.pinned = model.tabs.size();
  for (const state::TabMeta* tab : content.tabs) {
    if (!tab->pinned)
      model.tabs.push_back(*tab);
  }
  model.spaces.assign(content.spaces.begin(), content.spaces.end());
  model.space = space != nullptr ? std::optional<state::Space>(*space) : std::nullopt;
  model.active_tab_id = content.active_tab_id;
  model.split_partner = content.split_partner;
  model.busy_tabs = content.busy_tabs != nullptr ? *content.busy_tabs : std::set<std::uint64_t>{};

  const std::size_t unpinned = model.tabs.size() - model.pinned;
  const double w = std::max(root->frame().width, 360.0);
  const double available = std::max(w - 108 - (space_button_width + 93), 60.0);
  const double n = static_cast<double>(std::max<std::size_t>(unpinned, 1));
  const double T = std::clamp(
      (std::max(available - 38 * static_cast<double>(model.pinned), 80.0) - kTabGap * (n - 1)) / n,
      kMinTabWidth, kMaxTabWidth);
  model.tab_width = T;

  double x = 0;
  for (std::size_t i = 0; i < model.pinned; ++i) {
    model.items.push_back({i, x, false});
    x += kPinnedWidth + kTabGap;
  }
  for (std::size_t i = model.pinned; i < model.tabs.size(); ++i) {
    const state::TabMeta& tab = model.tabs[i];
    // No separator beside the active tab.
    const bool separator =
        i + 1 < model.tabs.size() && !model.is_active(tab) && !model.is_active(model.tabs[i + 1]);
    model.items.push_back({i, x, separator});
    x += T + kTabGap;
  }
  tabs_width = std::max(x - kTabGap, 0.0);
  // Sizing the strip shows the tabs near what shows; when its size stays, so does the call.
  tab_strip->set_frame({0, 0, std::max(tabs_width, std::min(available, tabs_width + 4)), 28});
  model.show_tabs_near(tab_scroll->content_view().bounds());

  layout(!root->is_hidden(), w);
  root->needs_display = true;
}

}  // namespace orbitnest::mac::top_tab_bar
