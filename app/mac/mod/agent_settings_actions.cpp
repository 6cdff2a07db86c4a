// The AI rows of the settings window's "AI & Workflows" page: provider choice, step limit,
// vision and safeguard switches and the workflow list. Every saved change reaches every window.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/agent_actions.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/mod/window_sync.h"
#include "platform/appkit/foundation.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

// The inputs of both pages that edit the chosen provider; the settings window's other groups keep
// what the user typed.
void sync_ai_inputs(BrowserUi& ui) {
  if (ui.settings_view)
    ui.settings_view->sync_input_group(settings_panel::SettingsInputGroup::Ai, ui.config, ui.selected_provider);
  if (ui.agent_drawer)
    ui.agent_drawer->sync_settings_inputs(ui.config, ui.selected_provider);
}

}  // namespace

void select_settings_provider_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  BrowserUiHandle window = ui_rc();
  if (!index || *index >= config::kAllProviderKinds.size() || !window)
    return;
  auto ui = window->take();
  ui->selected_provider = config::kAllProviderKinds[*index];
  sync_ai_inputs(*ui);
  ui->refresh_all();
}

void save_settings_ai_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  config::AppConfig saved;
  {
    auto ui = window->take();
    if (!ui->settings_view)
      return;
    const settings_panel::BrowserSettingsView& view = *ui->settings_view;
    const config::ProviderKind provider = ui->selected_provider;
    const config::ProviderInfo& info = config::provider_info(provider);
    config::AppConfig& config = ui->config;
    config.active_provider = provider;
    config.set_model_for(provider, view.model.text());
    // The built-in endpoint is not stored, so a later change of it reaches this provider.
    const std::string endpoint(text::trim(view.endpoint.text()));
    if (!endpoint.empty() && endpoint != info.default_endpoint)
      config.base_urls[std::string(info.map_key)] = endpoint;
    else
      config.base_urls.erase(std::string(info.map_key));
    const std::string key = view.api_key.text();
    if (!text::trim(key).empty())
      config.set_api_key(provider, key);
    config.agent_system_prompt = view.system_prompt.text();
    if (Result<void> result = config.save(); !result) {
      ui->settings_status = fmt::format("Failed saving AI settings: {}", result.error().to_string());
      ui->refresh_all();
      return;
    }
    sync_ai_inputs(*ui);
    ui->settings_status = fmt::format("Saved AI settings: {} ({}).", info.display_name, config.active_model());
    saved = config;
  }
  sync_config_across_windows(saved, false);
}

void select_agent_max_steps_action(appkit::NSObject* sender) {
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  BrowserUiHandle window = ui_rc();
  if (tag < 1 || !window)
    return;
  const auto count = static_cast<std::uint16_t>(tag);
  const std::uint16_t steps = count == 0 ? 1 : std::min<std::uint16_t>(count, 50);
  change_settings_everywhere(window, [steps](BrowserUi& ui) {
    ui.config.agent_max_steps = steps;
    ui.settings_status = fmt::format("Agent max steps set to {}.", steps);
  });
}

void toggle_settings_vision_action(appkit::NSObject*) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  change_settings_everywhere(window, [](BrowserUi& ui) { ui.config.vision_enabled = !ui.config.vision_enabled; });
}

void toggle_settings_safeguard_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  BrowserUiHandle window = ui_rc();
  if (!index || *index > 3 || !window)
    return;
  change_settings_everywhere(window, [index](BrowserUi& ui) {
    config::SafeguardPolicy& policy = ui.config.safeguards;
    bool* switches[] = {&policy.confirm_payments, &policy.confirm_deletions, &policy.confirm_messages,
                        &policy.confirm_ambiguous_clicks};
    *switches[*index] = !*switches[*index];
  });
}

void delete_settings_workflow_action(appkit::NSObject* sender) {
  const std::optional<std::size_t> index = index_tag_nil_first(sender);
  BrowserUiHandle window = ui_rc();
  if (!index || !window)
    return;
  {
    auto ui = window->take();
    if (*index >= ui->workflows.entries.size())
      return;
    if (ui->workflows.entries[*index].builtin) {
      ui->settings_status = "Built-in starter workflows cannot be deleted.";
      ui->refresh_all();
      return;
    }
    const std::string id = ui->workflows.entries[*index].id;
    ui->workflows.remove(id);
    ui->settings_status = "Deleted workflow.";
  }
  save_workflows_everywhere(window);
}

}  // namespace orbitnest::mac
