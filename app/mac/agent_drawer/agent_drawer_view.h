#pragma once

// The agent drawer at the right of the page: header, the run page (transcript, approval card,
// workflows, prompt) and the settings page. Built once per window, laid out by the window's
// relayout and refilled by its refresh; every control sends to the window's action target.
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "core/agent/agent_mode.h"
#include "core/config/enums.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"

namespace orbitnest::config {
struct AppConfig;
}
namespace orbitnest::workflows {
struct WorkflowEntry;
}
namespace orbitnest::mac {
class ObActionTarget;
struct TabAgentStatus;
}  // namespace orbitnest::mac

namespace orbitnest::mac::agent_drawer {

// What the drawer shows for the window's active tab (a tab without agent state reads as idle
// with the window's mode).
struct AgentDrawerInputs {
  const std::optional<std::string>* notice = nullptr;
  // "New Tab" and "ob://newtab" without an active tab.
  std::string_view tab_title;
  std::string_view tab_url;
  std::span<const std::string> transcript;
  std::string_view partial_answer;
  std::span<const workflows::WorkflowEntry> workflows;
  const config::AppConfig* config = nullptr;
  const TabAgentStatus* status = nullptr;
  std::uint16_t cdp_port = 0;
  config::ProviderKind settings_provider = config::ProviderKind::Ollama;
  agent::AgentMode mode = agent::AgentMode::Act;
  bool settings_open = false;
};

class AgentDrawerView {
 public:
  AgentDrawerView(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette);

  // Hides the root when not visible; otherwise sets every frame.
  void layout(bool visible, double x, double y, double width, double height);
  // Places the approval card and the transcript between the mode row and the bottom cards.
  void layout_run_middle(double content_width, double prompt_top);
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const AgentDrawerInputs& inputs);
  // Loads the provider's model into the model field and empties the key field.
  void sync_settings_inputs(const config::AppConfig& config, config::ProviderKind provider);

  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSTextField> prompt_field;
  appkit::Ref<appkit::NSTextField> edit_field;
  appkit::Ref<appkit::NSTextField> model_field;
  appkit::Ref<appkit::NSTextField> key_field;
};

// The plain text field of the drawer's edit, prompt, model and key inputs.
appkit::Ref<appkit::NSTextField> make_input_field(appkit::NSRect frame,
                                                  std::string_view placeholder,
                                                  std::uint32_t text_color);

}  // namespace orbitnest::mac::agent_drawer
