/*
 * Carries out the agent drawer's actions: prompts and modes, saved workflows, stopping a run, and
 * provider settings. Most of them get the current window from ui_rc(), do nothing when there is
 * none, take the window, change its state and refresh it. Work that reaches other windows,
 * launches or stops a run, or opens a menu waits until that hold has ended, so what it needs is
 * copied or moved out first. Settings and workflow changes are saved from the acting window, then
 * handed on as a copy.
 */
#include "app/mac/mod/agent_actions.h"

#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/action_target.h"
#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "platform/appkit/foundation.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

using agent::AgentMode;

// The active tab's agent state, when the tab has one.
TabAgentState* active_agent_state(BrowserUi& ui) {
  const std::optional<std::uint64_t> tab_id = ui.store.active_tab_id();
  if (!tab_id)
    return nullptr;
  // find() rather than operator[], so that looking does not create a state for the tab. The
  // pointer leads into the window's own map, so use it only while the window is held.
  auto found = ui.tab_agents.find(*tab_id);
  return found == ui.tab_agents.end() ? nullptr : &found->second;
}

void sync_drawer_inputs(BrowserUi& ui) {
  if (ui.agent_drawer)
    ui.agent_drawer->sync_settings_inputs(ui.config, ui.selected_provider);
}

}  // namespace

// Applies the change, saves the config and copies it, all under one hold, so the copy is what was
// just saved. The inner scope gives the window back before the sync, which works from the copy.
// The change is handed the held window and needs no hold of its own.
void change_settings_everywhere(const BrowserUiHandle& window, const std::function<void(BrowserUi&)>& change) {
  config::AppConfig config;
  {
    auto ui = window->take();
    change(*ui);
    report_save(kSettingsStore, ui->config.save());
    config = ui->config;
  }
  sync_config_across_windows(config, false);
}

// Takes the window itself, so callers end their own hold first. The store must already contain the
// change; this only saves it and passes a copy on.
void save_workflows_everywhere(const BrowserUiHandle& window) {
  workflows::WorkflowStore workflows;
  {
    auto ui = window->take();
    report_save(kWorkflowsStore, ui->workflows.save());
    workflows = ui->workflows;
  }
  sync_workflows_across_windows(workflows);
}

// Joins the first three words with single spaces, whatever whitespace stood between them. A name
// over 24 characters is cut to 21 plus three dots, so the result is never longer than 24: a single
// 30-character word keeps its first 21. A blank prompt gives an empty name.
std::string workflow_name_for_prompt(std::string_view prompt) {
  std::istringstream words{std::string(text::trim(prompt))};
  std::string word;
  std::string name;
  for (int i = 0; i < 3 && words >> word; ++i)
    name += (name.empty() ? "" : " ") + word;
  if (text::char_count(name) > 24)
    return std::string(text::first_chars(name, 21)) + "...";
  return name;
}

void toggle_ai_action(appkit::NSObject*) { toggle_ai(); }
void agent_approve_action(appkit::NSObject*) { send_approval_response(true); }
void agent_deny_action(appkit::NSObject*) { send_approval_response(false); }
void agent_show_tab_action(appkit::NSObject*) { focus_active_browser(); }

void run_workflow_by_index_action(appkit::NSObject* sender) {
  // A nil sender runs entry 0; a negative or missing tag runs nothing.
  if (const std::optional<std::size_t> index = index_tag_nil_first(sender))
    run_workflow_by_index(*index);
}

void select_agent_mode_action(appkit::NSObject* sender) {
  if (sender == nullptr)
    return;
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  // Tag 1 is Ask and 2 is MultiTab; a missing tag or any other value falls back to Act.
  const AgentMode mode = tag == 1 ? AgentMode::Ask : tag == 2 ? AgentMode::MultiTab : AgentMode::Act;
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  auto ui = window->take();
  ui->agent_mode = mode;
  // The window's mode serves tabs without a state of their own. The active tab gets its own copy,
  // and operator[] creates its state if it had none.
  if (const std::optional<std::uint64_t> tab_id = ui->store.active_tab_id())
    ui->tab_agents[*tab_id].mode = mode;
  ui->refresh_all();
}

void agent_submit_prompt_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  std::string prompt;
  AgentMode mode = AgentMode::Act;
  {
    auto ui = window->take();
    if (!ui->config.ai_enabled || !ui->agent_drawer)
      return;
    prompt = std::string(text::trim(ui->agent_drawer->prompt_field->string_value()));
    if (prompt.empty())
      return;
    // Cleared only after the checks above, so a refused submit leaves the text in the box.
    ui->agent_drawer->prompt_field->set_string_value("");
    const TabAgentState* state = active_agent_state(*ui);
    // The tab's own mode wins over the window's. It is read under the hold because the launch
    // takes place after it.
    mode = state ? state->mode : ui->agent_mode;
  }
  launch_agent_task_in(window, mode, prompt);
}

void save_workflow_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  bool saved = false;
  {
    auto ui = window->take();
    const std::string prompt =
        ui->agent_drawer ? std::string(text::trim(ui->agent_drawer->prompt_field->string_value())) : "";
    if (prompt.empty()) {
      ui->agent_notice = "Type a prompt in the box first, then click Save.";
      ui->refresh_all();
      return;
    }
    const std::string name = workflow_name_for_prompt(prompt);
    const TabAgentState* state = active_agent_state(*ui);
    const AgentMode mode = state ? state->mode : ui->agent_mode;
    // When add() refuses, neither the notice nor the saved file changes; the window is still
    // refreshed.
    if (ui->workflows.add(name, prompt, mode)) {
      ui->agent_notice = fmt::format("Saved workflow: {}", name);
      saved = true;
    }
    ui->refresh_all();
  }
  if (saved)
    save_workflows_everywhere(window);
}

void delete_workflow_by_index_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  BrowserUiHandle window = ui_rc();
  if (!index || !window)
    return;
  {
    auto ui = window->take();
    // The tag may be older than the list, so the index is checked against the current entries.
    // Built-in workflows cannot be deleted.
    if (*index >= ui->workflows.entries.size() || ui->workflows.entries[*index].builtin)
      return;
    // A copy, because remove() may destroy the entry that a reference would point into.
    const std::string id = ui->workflows.entries[*index].id;
    if (!ui->workflows.remove(id))
      return;
  }
  save_workflows_everywhere(window);
}

void show_workflow_menu_action(appkit::NSObject* sender) {
  // Unlike the run and delete actions, a nil sender opens no menu here.
  const std::optional<std::size_t> first = index_tag(sender);
  // Null when the sender is not a view; the menu is then placed at height 0 instead of 4 above the
  // anchor's height.
  appkit::NSView* anchor = sender_view(sender);
  BrowserUiHandle window = ui_rc();
  if (!first || !window)
    return;
  appkit::Ref<appkit::NSMenu> menu;
  {
    auto ui = window->take();
    if (*first >= ui->workflows.entries.size())
      return;
    menu = agent_drawer::make_workflow_menu(ui->action_target, ui->workflows.entries, *first);
  }
  // The chosen item acts on the window, so the window is given back before the menu runs.
  menu->pop_up_menu_positioning_item(nullptr, {0, anchor ? anchor->frame().height + 4 : 0}, anchor);
}

namespace {

// Take over and clear: the active tab's state is changed and its run let go while the window is
// held; the run is stopped once the window is given back.
void end_active_run(const std::function<void(TabAgentState&)>& change) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  std::optional<agent::AgentHandle> taken;
  {
    auto ui = window->take();
    // Without an active tab nothing changes, not even a refresh. A tab without agent state is only
    // refreshed.
    if (!ui->store.active_tab_id())
      return;
    if (TabAgentState* state = active_agent_state(*ui)) {
      state->status.value = TabAgentStatus::Idle{};
      change(*state);
      // Moves the handle out and leaves the state without one, so the tab no longer refers to the
      // run by the time stop() is called.
      taken = std::exchange(state->handle, std::nullopt);
    }
    ui->refresh_all();
  }
  if (taken)
    taken->stop();
}

}  // namespace

void agent_take_over_action(appkit::NSObject*) {
  // Checked here as well as in end_active_run(), so that without a window the browser is not
  // focused either.
  if (!ui_rc())
    return;
  end_active_run([](TabAgentState& state) {
    // The partial answer is dealt with before the note is added, so the note ends the transcript.
    state.keep_partial_answer();
    state.transcript.push_back("Stopped: you took over control.");
  });
  focus_active_browser();
}

void clear_agent_chat_action(appkit::NSObject*) {
  end_active_run([](TabAgentState& state) {
    state.transcript.clear();
    state.partial_answer.clear();
    state.history.clear();
  });
}

void open_agent_settings_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  auto ui = window->take();
  ui->store.agent_drawer_open = true;
  ui->agent_settings_open = true;
  ui->agent_notice.reset();
  // The drawer starts from the provider in use, dropping an unsaved choice. This must come before
  // the sync, which passes selected_provider to the drawer.
  ui->selected_provider = ui->config.active_provider;
  sync_drawer_inputs(*ui);
  ui->relayout();
  ui->refresh_all();
}

void toggle_agent_settings_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  auto ui = window->take();
  ui->agent_settings_open = !ui->agent_settings_open;
  ui->agent_notice.reset();
  if (ui->agent_settings_open) {
    ui->selected_provider = ui->config.active_provider;
    sync_drawer_inputs(*ui);
  }
  ui->refresh_all();
}

void select_provider_action(appkit::NSObject* sender) {
  if (sender == nullptr)
    return;
  const std::optional<config::ProviderKind> provider =
      config::provider_kind_from_index(static_cast<int>(appkit::tag_of(sender).value_or(-1)));
  BrowserUiHandle window = ui_rc();
  if (!provider || !window)
    return;
  auto ui = window->take();
  // Changes only which provider the drawer shows; config.active_provider stays the same until the
  // settings are saved.
  ui->selected_provider = *provider;
  ui->agent_notice.reset();
  sync_drawer_inputs(*ui);
  ui->refresh_all();
}

void toggle_safeguard_action(appkit::NSObject* sender) {
  BrowserUiHandle window = ui_rc();
  if (sender == nullptr || !window)
    return;
  // The tag is read now and captured by value, so the change does not depend on the sender. Tags 0
  // to 3 each flip one safeguard; any other flips none.
  const std::int64_t tag = appkit::tag_of(sender).value_or(-1);
  change_settings_everywhere(window, [tag](BrowserUi& ui) {
    config::SafeguardPolicy& policy = ui.config.safeguards;
    switch (tag) {
      case 0: policy.confirm_payments = !policy.confirm_payments; break;
      case 1: policy.confirm_deletions = !policy.confirm_deletions; break;
      case 2: policy.confirm_messages = !policy.confirm_messages; break;
      case 3: policy.confirm_ambiguous_clicks = !policy.confirm_ambiguous_clicks; break;
      default: break;
    }
  });
}

void toggle_vision_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  change_settings_everywhere(window, [](BrowserUi& ui) { ui.config.vision_enabled = !ui.config.vision_enabled; });
}

void save_agent_settings_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  config::AppConfig saved;
  {
    auto ui = window->take();
    if (!ui->agent_drawer)
      return;
    const config::ProviderKind provider = ui->selected_provider;
    const std::string model = ui->agent_drawer->model_field->string_value();
    const std::string key = ui->agent_drawer->key_field->string_value();
    ui->config.active_provider = provider;
    ui->config.set_model_for(provider, model);
    // A blank key field keeps the stored key, so the model can be changed without typing the key
    // again. The trim is only for this test: the key is stored as typed.
    if (!text::trim(key).empty())
      ui->config.set_api_key(provider, key);
    // On failure the notice shows the error and the return skips the sync, so other windows are
    // not sent a config that was not written.
    if (Result<void> result = ui->config.save(); !result) {
      ui->agent_notice = fmt::format("Failed to save config: {}", result.error().to_string());
      ui->refresh_all();
      return;
    }
    ui->agent_notice = fmt::format("Saved: {} ({})", config::provider_info(provider).display_name,
                                   ui->config.active_model());
    sync_drawer_inputs(*ui);
    ui->refresh_all();
    saved = ui->config;
  }
  sync_config_across_windows(saved, false);
}

}  // namespace orbitnest::mac
