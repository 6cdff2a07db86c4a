/*
 * Drives the command palette from the text in its field to a highlighted row. Opening sets the
 * field and highlight, then refreshing copies the tabs of the open windows, ranks them with
 * spaces, workflows, presets and commands, and stores the result in the acting window's
 * palette_items. Stepping moves an index within those stored rows, and accepting or clicking hands
 * an index to execute_palette_item. A window is leased for short stretches, and a lease has to end
 * before a function that takes the same window is called.
 */
#include "app/mac/mod/palette_commands.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/commands/palette.h"
#include "platform/appkit/text_view.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr std::size_t kPaletteRowLimit = 10;

// Draws the rows already stored in the window and ranks nothing, so the rows and the highlight
// must be set first. Does nothing until palette, window and root view exist.
void repaint(BrowserUi& ui) {
  if (!ui.command_palette || !ui.window || !ui.root_view)
    return;
  const theme::ThemeMode mode = ui.config.theme_mode;
  ui.command_palette->refresh_and_position(ui.action_target, *ui.window, *ui.root_view, mode,
                                           theme::Palette::for_mode(mode), ui.palette_items,
                                           ui.selected_palette_item);
}

bool palette_visible(const BrowserUi& ui) {
  return ui.command_palette && ui.command_palette->window->is_visible();
}

// Copies of every open window's tabs, the acting window first, for one ranking.
struct TabSnapshot {
  // A deque, because refs hold pointers to these copies: appending to a deque leaves earlier
  // elements in place, where a growing vector would move them.
  std::deque<state::TabMeta> tabs;
  std::vector<commands::PaletteTabRef> refs;
};

void add_window_tabs(TabSnapshot& snapshot, const BrowserUi& ui, const std::string& label) {
  for (const state::Space& space : ui.store.spaces) {
    for (std::uint64_t tab_id : space.tab_ids) {
      const state::TabMeta* tab = ui.store.tab(tab_id);
      // An id listed in a space but unknown to the store is passed over.
      if (tab == nullptr)
        continue;
      snapshot.refs.push_back({label, space.name, &snapshot.tabs.emplace_back(*tab), ui.window_id,
                               space.id});
    }
  }
}

}  // namespace

void refresh_command_palette() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The acting window first, then the others by id; it is number 1 of them.
  std::vector<WindowId> order{handle->take()->window_id};
  std::vector<WindowId> others = all_window_ids();
  // Taken out here because the acting window already stands first; otherwise its tabs would be
  // listed twice.
  std::erase(others, order.front());
  std::ranges::sort(others);
  order.insert(order.end(), others.begin(), others.end());

  TabSnapshot snapshot;
  for (std::size_t position = 0; position < order.size(); ++position) {
    BrowserUiHandle window = position == 0 ? handle : ui_for_id(order[position]);
    // A window that cannot be leased is left out of this ranking but keeps its number. The lease
    // ends with each round, which frees the acting window for the take after the loop.
    auto lease = window ? window->try_take() : std::nullopt;
    if (!lease)
      continue;
    const BrowserUi& each = **lease;
    std::string label;
    // With a single window the label stays empty. With acting window 5 and others 2 and 7, the
    // last one private, the labels are "This Window", "Win 2" and "Private 3": the number is the
    // place in the order, not the window id.
    if (order.size() >= 2) {
      label = position == 0 ? std::string("This Window")
                            : fmt::format("{} {}", each.is_private ? "Private" : "Win", position + 1);
    }
    add_window_tabs(snapshot, each, label);
  }

  auto ui = handle->take();
  const std::string query = ui->command_palette ? ui->command_palette->field->string_value() : "";
  ui->palette_items = with_session_presets([&](const persistence::SessionPresetStore& presets) {
    return commands::build_and_filter_palette_full(query, snapshot.refs, ui->store.spaces,
                                                   ui->workflows.entries, presets.entries,
                                                   kPaletteRowLimit);
  });
  const std::size_t count = ui->palette_items.size();
  // Keeps the highlight inside the new rows: position 7 stays put with ten rows but goes back to 0
  // with three, and no rows means no highlight.
  if (count == 0)
    ui->selected_palette_item.reset();
  else if (!ui->selected_palette_item || *ui->selected_palette_item >= count)
    ui->selected_palette_item = 0;
  repaint(*ui);
}

void open_command_palette_with_prefix(std::string_view prefix, bool select_all) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    ui->omnibar_editing = false;
    if (ui->window) {
      if (ui->suggestions_view)
        ui->suggestions_view->hide(*ui->window);
      ui->hover_url.clear();
      if (ui->hover_status)
        ui->hover_status->hide(*ui->window);
    }
    if (ui->settings_view && ui->settings_view->window &&
        ui->settings_view->window->is_visible()) {
      ui->settings_view->window->order_out();
      ui->settings_status.reset();
    }
    // The highlight and the field are set before the refresh, which reads both. The block then
    // ends the lease, since the refresh takes the window itself.
    ui->selected_palette_item = 0;
    if (ui->command_palette)
      ui->command_palette->field->set_string_value(prefix);
  }
  refresh_command_palette();
  // Leased anew after the refresh; the field gets the keyboard only once the rows are ranked and
  // drawn.
  auto ui = handle->take();
  if (!ui->command_palette)
    return;
  command_palette::CommandPaletteView& view = *ui->command_palette;
  if (select_all) {
    view.window->make_key_and_order_front();
    view.field->select_text(nullptr);
  } else {
    view.focus_field_end();
  }
}

void open_tab_search_palette() {
  open_command_palette_with_prefix("@tabs ", false);
}

void toggle_command_palette() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // The result is copied out and the lease ends with this statement, so both branches can take the
  // window again.
  const bool visible = palette_visible(*handle->take());
  if (visible)
    close_command_palette();
  else
    open_command_palette_with_prefix("", true);
}

bool step_command_palette(std::int64_t delta) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return false;
  auto ui = handle->take();
  const std::size_t n = ui->palette_items.size();
  if (n == 0)
    return false;
  // Only the sign of delta counts; a larger value still moves one row. With five rows, down from 4
  // gives 0 and up from 0 gives 4. Without a highlight, down starts at the first row and up at the
  // last.
  const std::optional<std::size_t> s = ui->selected_palette_item;
  if (!s)
    ui->selected_palette_item = delta < 0 ? n - 1 : 0;
  else if (delta >= 0)
    ui->selected_palette_item = (*s + 1) % n;
  else
    ui->selected_palette_item = *s == 0 ? n - 1 : *s - 1;
  repaint(*ui);
  return true;
}

void accept_command_palette() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // With no highlight the first row is meant. If there are no rows at all, execute_palette_item
  // just closes the palette.
  const std::size_t index = handle->take()->selected_palette_item.value_or(0);
  execute_palette_item(index);
}

void close_command_palette() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    ui->selected_palette_item.reset();
    if (ui->command_palette && ui->window)
      ui->command_palette->hide(*ui->window);
    if (ui->window)
      ui->window->make_key_and_order_front();
  }
  // Runs after the lease has ended and the window has been made key, so the page gets the keyboard
  // in a window that can receive it.
  focus_active_browser();
}

void select_command_palette_item(std::size_t index) {
  execute_palette_item(index);
}

}  // namespace orbitnest::mac
