#include "app/mac/mod/space_commands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/command_support.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_browsers.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/factories.h"
#include "core/newtab/newtab.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;

namespace {

constexpr double kMenuMinimumWidth = 216;

Ref<NSMenuItem> menu_item(std::string_view title, std::optional<Selector> action,
                          const Ref<ObActionTarget>& target, std::int64_t tag) {
  auto item = NSMenuItem::create(title, action, "");
  item->set_tag(tag);
  if (action)
    item->set_target(target);
  return item;
}

Ref<NSImage> symbol_image(std::string_view name, double point_size, NSFontWeight weight) {
  return window::sf_symbol(name, NSImageSymbolScale::small, point_size, weight);
}

std::string space_row_title(const SpaceMenuRow& row) {
  std::string title = row.name;
  if (row.tab_count > 0)
    title += fmt::format(" ({})", row.tab_count);
  if (row.isolated)
    title += " [Isolated]";
  return title;
}

// Shows the active space's tabs after the space changed: the split-pane tab's browser first,
// then the active tab's (or a new-tab page when the space has none).
struct ShowAfterSwitch {
  WindowId window_id = 0;
  std::optional<std::uint64_t> split_to_start;
  std::optional<std::uint64_t> active_to_start;
  bool active_has_browser = false;
  bool open_newtab = false;
};

ShowAfterSwitch read_what_to_show(const BrowserUi& ui) {
  ShowAfterSwitch show;
  show.window_id = ui.window_id;
  const auto active = ui.store.active_tab_id();
  if (!active) {
    show.open_newtab = !ui.closing;
  } else if (ui.tab_browsers.contains(*active)) {
    show.active_has_browser = true;
  } else {
    show.active_to_start = active;
  }
  const state::Space* space = ui.store.active_space();
  if (space != nullptr && space->split_tab_id && !ui.tab_browsers.contains(*space->split_tab_id))
    show.split_to_start = space->split_tab_id;
  return show;
}

void show_after_switch(const ShowAfterSwitch& show) {
  if (show.split_to_start)
    ensure_tab_browser_spawned(*show.split_to_start);
  if (show.open_newtab)
    open_url_in_space_in_window(show.window_id, std::nullopt, newtab::kNewtabUri, false);
  else if (show.active_to_start)
    ensure_tab_browser_spawned(*show.active_to_start);
  else if (show.active_has_browser)
    focus_active_browser();
}

void hide_space_editor(BrowserUi& ui) {
  ui.space_editor.reset();
  if (!ui.sidebar)
    return;
  // The frame the window gave the sidebar: its width is the one the window is laid out around.
  if (ui.sidebar->space_editor)
    ui.sidebar->set_space_editor_visible(false, std::nullopt);
}

// What a removed space leaves to do once the window's state is released.
struct DeletionFollowUp {
  std::vector<std::shared_ptr<cef::Browser>> to_close;
  std::vector<agent::AgentHandle> agents;
  ShowAfterSwitch show;

  void run() {
    for (auto& agent : agents)
      agent.stop();
    // Pages asked to close have closed by now; what is left never had the user's input.
    close_engine_browsers(to_close, true);
    show_after_switch(show);
  }
};

// A space may start going while another space stays that is not going itself.
bool may_start_deleting(const BrowserUi& ui, std::uint64_t space_id) {
  if (ui.deleting_spaces.contains(space_id))
    return false;
  return ui.store.spaces.size() > ui.deleting_spaces.size() + 1;
}

// Whether a page of the space was asked to close and has neither closed nor stayed yet.
bool pages_still_asked(const BrowserUi& ui, const state::Space& space) {
  return std::ranges::any_of(space.tab_ids, [&](std::uint64_t tab_id) {
    return ui.user_closing_tabs.contains(tab_id) && ui.tab_browsers.contains(tab_id);
  });
}

// Removes the space with its tabs, recording them as closed tabs; their browsers and agents go
// into the follow-up. False when the store refuses (the window's last space).
bool remove_space_now(BrowserUi& ui, std::uint64_t space_id, DeletionFollowUp& follow_up) {
  ui.deleting_spaces.erase(space_id);
  const state::Space* space = ui.store.space(space_id);
  if (space == nullptr || ui.store.spaces.size() <= 1)
    return false;
  // Recorded in display order, so reopening brings back the last tab first.
  std::vector<state::ClosedTabRecord> records;
  for (std::uint64_t tab_id : space->tab_ids) {
    const state::TabMeta* tab = ui.store.tab(tab_id);
    if (tab != nullptr && tab->url != newtab::kNewtabUri && !text::trim(tab->url).empty())
      records.push_back({tab->url, tab->title, space_id, tab->pinned});
  }
  // The profile goes while the space still names it.
  if (space->isolated)
    discard_space_storage_of(ui, space_id);
  const auto removed = ui.store.delete_space(space_id);
  if (!removed)
    return false;
  for (auto& record : records) {
    ui.store.closed_tabs.push_back(std::move(record));
    if (ui.store.closed_tabs.size() > state::kMaxClosedTabs)
      ui.store.closed_tabs.erase(ui.store.closed_tabs.begin());
  }
  for (std::uint64_t tab_id : *removed) {
    ui.pending_browser_tabs.erase(tab_id);
    ui.pending_navigations.erase(tab_id);
    ui.user_closing_tabs.erase(tab_id);
    ui.failed_loads.erase(tab_id);
    ui.shown_documents.erase(tab_id);
    if (auto found = ui.tab_agents.find(tab_id); found != ui.tab_agents.end()) {
      if (found->second.handle)
        follow_up.agents.push_back(std::move(*found->second.handle));
      ui.tab_agents.erase(found);
    }
    if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end()) {
      follow_up.to_close.push_back(found->second);
      ui.tab_browsers.erase(found);
    }
  }
  hide_space_editor(ui);
  reset_for_shown_tab(ui);
  return true;
}


void start_space_editor(SpaceEditorState::Mode mode, std::uint64_t space_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  Ref<NSTextField> field;
  Ref<NSWindow> window;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    ui.store.sidebar_open = true;
    std::string prefill;
    if (mode == SpaceEditorState::Mode::Rename) {
      if (const state::Space* space = ui.store.space(space_id))
        prefill = space->name;
    }
    ui.space_editor = SpaceEditorState{mode, mode == SpaceEditorState::Mode::Rename ? space_id : 0};
    ui.relayout();
    if (ui.sidebar) {
      ui.sidebar->set_space_editor_visible(true, prefill);
      field = ui.sidebar->space_editor_field;
    }
    window = ui.window;
  }
  if (window && field) {
    window->make_first_responder(field.get());
    field->select_text(nullptr);
  }
}

}  // namespace

void switch_space(std::uint64_t space_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  ShowAfterSwitch show;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    if (const auto active = ui.store.switch_space(space_id))
      ui.store.wake_tab(*active);
    reset_for_shown_tab(ui);
    show = read_what_to_show(ui);
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  show_after_switch(show);
}

void switch_space_by_index(std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::optional<std::uint64_t> space_id;
  {
    auto lease = handle->take();
    if (index < lease->store.spaces.size())
      space_id = lease->store.spaces[index].id;
  }
  if (space_id)
    switch_space(*space_id);
}

SpaceMenuModel space_menu_model(const state::BrowserStore& store) {
  SpaceMenuModel model;
  for (const state::Space& space : store.spaces)
    model.rows.push_back({space.id, space.name, space.tab_ids.size(), space.isolated});
  model.active_space_id = store.active_space_id;
  if (const state::Space* active = store.active_space()) {
    model.active_name = active->name;
    model.active_accent = active->accent_color;
    model.active_isolated = active->isolated;
    model.active_icon = active->icon_symbol;
    model.active_shield = active->shield_enabled;
    model.active_user_agent = active->user_agent_override;
  }
  return model;
}

Ref<NSMenu> build_space_menu(const SpaceMenuModel& model, const Ref<ObActionTarget>& target,
                             double anchor_width) {
  auto menu = NSMenu::create("Spaces");
  menu->autoenables_items = false;
  menu->minimum_width = std::max(anchor_width, kMenuMinimumWidth);

  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    const SpaceMenuRow& row = model.rows[i];
    auto item = menu_item(space_row_title(row), Selector("switchSpaceAction:"), target,
                          static_cast<std::int64_t>(row.id));
    if (i < 9) {
      item->key_equivalent = std::to_string(i + 1);
      item->key_equivalent_modifier_mask = NSEventModifierFlagControl;
    } else {
      item->key_equivalent_modifier_mask = 0;
    }
    item->state = row.id == model.active_space_id ? NSControlStateValueOn : NSControlStateValueOff;
    menu->add_item(item);
  }
  menu->add_item(NSMenuItem::separator_item());

  const auto id_tag = static_cast<std::int64_t>(model.active_space_id);
  const std::string quoted = "\"" + model.active_name + "\"";
  auto add_space = menu_item("New Space...", Selector("startAddSpaceAction:"), target, 0);
  add_space->enabled = model.rows.size() < state::kMaxSpaces;
  add_space->image = symbol_image("plus", 12, NSFontWeight::medium);
  menu->add_item(add_space);

  auto rename = menu_item("Rename " + quoted + "...", Selector("startRenameSpaceAction:"), target,
                          id_tag);
  rename->image = symbol_image("pencil", 12, NSFontWeight::regular);
  menu->add_item(rename);

  auto isolate = menu_item("Isolate Cookies for " + quoted, Selector("toggleSpaceIsolatedAction:"),
                           target, id_tag);
  isolate->state = model.active_isolated ? NSControlStateValueOn : NSControlStateValueOff;
  isolate->image = symbol_image("lock.fill", 11.5, NSFontWeight::regular);
  menu->add_item(isolate);

  auto accent_item = menu_item("Space Accent Color", std::nullopt, target, 0);
  auto accents = NSMenu::create("Accent");
  for (const auto& choice : kSpaceAccentChoices) {
    auto item = menu_item(choice.title, Selector("setSpaceAccentAction:"), target, choice.color);
    item->key_equivalent_modifier_mask = 0;
    item->state = choice.color == model.active_accent ? NSControlStateValueOn : NSControlStateValueOff;
    accents->add_item(item);
  }
  accent_item->submenu = accents;
  menu->add_item(accent_item);

  auto icon_item = menu_item("Space Icon", std::nullopt, target, 0);
  auto icons = NSMenu::create("Icon");
  for (std::size_t i = 0; i < std::size(kSpaceIconChoices); ++i) {
    const auto& choice = kSpaceIconChoices[i];
    auto item = menu_item(choice.title, Selector("setSpaceIconAction:"), target,
                          static_cast<std::int64_t>(i));
    item->key_equivalent_modifier_mask = 0;
    item->state = choice.symbol == model.active_icon ? NSControlStateValueOn : NSControlStateValueOff;
    item->image = symbol_image(choice.symbol, 11.5, NSFontWeight::regular);
    icons->add_item(item);
  }
  icon_item->submenu = icons;
  menu->add_item(icon_item);

  auto shield_item = menu_item("Space Shield Policy", std::nullopt, target, 0);
  auto shields = NSMenu::create("Shield");
  const std::pair<std::string_view, bool> policies[] = {
      {"Inherit Global Shield", !model.active_shield.has_value()},
      {"Force Shield On", model.active_shield == std::optional<bool>(true)},
      {"Force Shield Off", model.active_shield == std::optional<bool>(false)}};
  for (std::size_t i = 0; i < std::size(policies); ++i) {
    auto item = menu_item(policies[i].first, Selector("setSpaceShieldAction:"), target,
                          static_cast<std::int64_t>(i));
    item->key_equivalent_modifier_mask = 0;
    item->state = policies[i].second ? NSControlStateValueOn : NSControlStateValueOff;
    shields->add_item(item);
  }
  shield_item->submenu = shields;
  menu->add_item(shield_item);

  const bool custom_agent = !text::trim(model.active_user_agent).empty();
  menu->add_item(menu_item(custom_agent ? "Space User-Agent Override (Custom Active)..."
                                        : "Space User-Agent Override...",
                           Selector("setSpaceUserAgentAction:"), target, 0));

  auto remove = menu_item("Delete " + quoted, Selector("deleteSpaceAction:"), target, id_tag);
  remove->enabled = model.rows.size() > 1;
  remove->image = symbol_image("trash", 12, NSFontWeight::regular);
  menu->add_item(remove);

  for (const auto& item : menu->items())
    if (!item->is_separator() && item->key_equivalent.empty())
      item->key_equivalent_modifier_mask = 0;
  return menu;
}

void open_space_switcher_menu(NSView* anchor) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  SpaceMenuModel model;
  Ref<ObActionTarget> target;
  Ref<NSView> default_anchor;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    model = space_menu_model(ui.store);
    const bool top_bar = ui.config.sidebar_position == config::SidebarPosition::Top;
    if (top_bar && !ui.store.sidebar_open && ui.top_tab_bar)
      default_anchor = ui.top_tab_bar->space_button;
    else if (ui.sidebar)
      default_anchor = ui.sidebar->space_button;
    target = ui.action_target;
  }
  NSView* view = anchor != nullptr ? anchor : default_anchor.get();
  if (view == nullptr)
    return;
  auto menu = build_space_menu(model, target, view->frame().width);
  menu->pop_up_menu_positioning_item(nullptr, {0, view->frame().height + 4}, view);
}

void start_add_space() {
  start_space_editor(SpaceEditorState::Mode::Create, 0);
}

void start_rename_space(std::uint64_t space_id) {
  start_space_editor(SpaceEditorState::Mode::Rename, space_id);
}

void commit_space_editor() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  bool created = false;
  bool open_newtab = false;
  WindowId window_id = 0;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const std::optional<SpaceEditorState> editor = std::exchange(ui.space_editor, std::nullopt);
    if (!editor)
      return;
    window_id = ui.window_id;
    std::string text;
    if (ui.sidebar) {
      if (ui.sidebar->space_editor_field)
        text = ui.sidebar->space_editor_field->string_value();
      ui.sidebar->set_space_editor_visible(false, "");
    }
    if (editor->mode == SpaceEditorState::Mode::Rename) {
      ui.store.rename_space(editor->space_id, text);
    } else {
      ui.store.create_space(text);
      created = true;
      open_newtab = !ui.store.active_tab_id() && !ui.closing;
    }
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  if (created && open_newtab)
    open_url_in_space_in_window(window_id, std::nullopt, newtab::kNewtabUri, false);
  else
    focus_active_browser();
}

void cancel_space_editor() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto lease = handle->take();
    hide_space_editor(*lease);
  }
  focus_active_browser();
}

void customize_active_space(std::optional<std::uint32_t> accent,
                            std::optional<std::string_view> icon, state::ShieldChoice shield,
                            std::optional<std::string_view> user_agent) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  auto lease = handle->take();
  BrowserUi& ui = *lease;
  if (!ui.store.customize_space(ui.store.active_space_id, accent, icon, shield, user_agent))
    return;
  sync_space_privacy_for_store(ui.store.spaces);
  ui.save_session_snapshot();
  ui.refresh_all();
}

void set_space_accent(std::int64_t color) {
  const auto low = static_cast<std::uint32_t>(color & 0xFFFFFFFF);
  if (low == 0)
    return;
  customize_active_space(low, std::nullopt, state::ShieldChoice::Leave, std::nullopt);
}

void set_space_icon(std::int64_t icon_index) {
  if (icon_index < 0 || icon_index >= static_cast<std::int64_t>(std::size(kSpaceIconChoices)))
    return;
  customize_active_space(std::nullopt, kSpaceIconChoices[icon_index].symbol,
                         state::ShieldChoice::Leave, std::nullopt);
}

void set_space_shield(std::int64_t policy) {
  const state::ShieldChoice choice = policy == 1   ? state::ShieldChoice::On
                                     : policy == 2 ? state::ShieldChoice::Off
                                                   : state::ShieldChoice::Clear;
  customize_active_space(std::nullopt, std::nullopt, choice, std::nullopt);
}

void ask_space_user_agent() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string name = "Space";
  std::string current;
  {
    auto lease = handle->take();
    if (const state::Space* space = lease->store.active_space()) {
      name = space->name;
      current = space->user_agent_override;
    }
  }
  const auto answer = dialogs::show_text_input_dialog(
      "User-Agent Override for " + name, "Leave blank to inherit the global User-Agent setting.",
      current, "Mozilla/5.0 ...", "Save");
  if (!answer)
    return;
  customize_active_space(std::nullopt, std::nullopt, state::ShieldChoice::Leave,
                         text::trim(*answer));
}

void toggle_space_isolated(std::uint64_t space_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::vector<std::shared_ptr<cef::Browser>> to_close;
  std::vector<BrowserRequest> to_spawn;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const auto isolated = ui.store.toggle_space_isolated(space_id);
    if (!isolated)
      return;
    if (!*isolated)
      discard_space_storage_of(ui, space_id);
    // A private window's browsers all live in its own context: nothing changes for them.
    if (!ui.is_private) {
      const state::Space* space = ui.store.space(space_id);
      recreate_tab_browsers_in_space_context(ui, space->tab_ids, to_close, to_spawn);
    }
    ui.save_session_snapshot();
    ui.sync_browser_views();
    ui.refresh_all();
  }
  close_engine_browsers(to_close, true);
  for (const auto& request : to_spawn)
    spawn_requested_browser(request);
}

void delete_space(std::uint64_t space_id) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string name;
  std::size_t tab_count = 0;
  {
    auto lease = handle->take();
    const state::Space* space = lease->store.space(space_id);
    if (space == nullptr || !may_start_deleting(*lease, space_id))
      return;
    name = space->name;
    tab_count = space->tab_ids.size();
  }
  // Every tab of the space goes with it: the user says so first.
  if (tab_count > 0) {
    const std::string message =
        tab_count == 1
            ? "Its tab will be closed. You can reopen it from Reopen Closed Tab."
            : fmt::format("Its {} tabs will be closed. You can reopen them from Reopen Closed Tab.",
                          tab_count);
    if (!dialogs::confirm_destructive_action("Delete Space \"" + name + "\"?", message, "Delete"))
      return;
  }

  std::vector<std::shared_ptr<cef::Browser>> to_ask;
  DeletionFollowUp follow_up;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    const state::Space* space = ui.store.space(space_id);
    if (space == nullptr || !may_start_deleting(ui, space_id))
      return;
    hide_space_editor(ui);
    for (std::uint64_t tab_id : space->tab_ids) {
      if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end()) {
        ui.user_closing_tabs.insert(tab_id);
        to_ask.push_back(found->second);
      }
    }
    if (to_ask.empty()) {
      if (!remove_space_now(ui, space_id, follow_up))
        return;
      follow_up.show = read_what_to_show(ui);
      ui.save_session_snapshot();
    } else {
      // Live pages may ask before they unload, and one that stays must keep its tab: the space
      // goes when the last of them has closed.
      ui.deleting_spaces.insert(space_id);
    }
    ui.sync_browser_views();
    ui.refresh_all();
  }
  if (!to_ask.empty()) {
    close_engine_browsers(to_ask, false);
    return;
  }
  follow_up.run();
}

std::function<void()> finish_agreed_space_deletions(BrowserUi& ui) {
  if (ui.closing || ui.deleting_spaces.empty())
    return {};
  auto follow_up = std::make_shared<DeletionFollowUp>();
  bool removed = false;
  const std::vector<std::uint64_t> deleting(ui.deleting_spaces.begin(), ui.deleting_spaces.end());
  for (std::uint64_t space_id : deleting) {
    const state::Space* space = ui.store.space(space_id);
    if (space != nullptr && pages_still_asked(ui, *space))
      continue;
    removed = remove_space_now(ui, space_id, *follow_up) || removed;
  }
  if (!removed)
    return {};
  follow_up->show = read_what_to_show(ui);
  ui.save_session_snapshot();
  ui.sync_browser_views();
  ui.refresh_all();
  return [follow_up] { follow_up->run(); };
}

}  // namespace orbitnest::mac
