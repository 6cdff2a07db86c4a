#pragma once

// The agent drawer at the right of the page: header, the run page (transcript, approval card,
// workflows, prompt) and the settings page. Built once per window, laid out by the window's
// relayout and refilled by its refresh; every control sends to the window's action target.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mac/theme/theme.h"
#include "app/mac/window/centered_badge.h"
#include "core/agent/agent_mode.h"
#include "core/config/enums.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/scroll_view.h"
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
namespace orbitnest::mac::window {
class ObFlippedView;
class ObHoverButton;
}  // namespace orbitnest::mac::window

namespace orbitnest::mac::agent_drawer {

// What the drawer shows for the window's active tab (a tab without agent state reads as idle
// with the window's mode).
struct AgentDrawerInputs {
  const std::optional<std::string>* notice = nullptr;
  // The active tab; none without one.
  std::optional<std::uint64_t> tab_id;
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

// An approval is known by its tab and its id: every run numbers its approvals from 1.
struct ApprovalKey {
  std::uint64_t tab_id = 0;
  std::uint64_t approval_id = 0;
  friend bool operator==(const ApprovalKey&, const ApprovalKey&) = default;
};

class AgentDrawerView {
 public:
  AgentDrawerView(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette);
  ~AgentDrawerView();

  // Hides the root when not visible; otherwise sets every frame.
  void layout(bool visible, double x, double y, double width, double height);
  // Places the approval card and the transcript between the mode row and the bottom cards.
  void layout_run_middle(double content_width, double prompt_top);
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const AgentDrawerInputs& inputs);
  // Loads the provider's model into the model field and empties the key field.
  void sync_settings_inputs(const config::AppConfig& config, config::ProviderKind provider);

  appkit::Ref<window::ObFlippedView> root;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSTextField> title_label;
  window::CenteredBadge badge;
  appkit::Ref<window::ObHoverButton> settings_button;
  appkit::Ref<window::ObHoverButton> close_button;

  appkit::Ref<window::ObFlippedView> tab_card;
  appkit::Ref<appkit::NSTextField> tab_title_label;
  appkit::Ref<appkit::NSTextField> tab_url_label;
  appkit::Ref<window::ObHoverButton> take_over_button;

  appkit::Ref<window::ObFlippedView> mode_row;
  std::array<appkit::Ref<window::ObHoverButton>, 3> mode_buttons;
  appkit::Ref<window::ObHoverButton> clear_button;

  appkit::Ref<window::ObFlippedView> approval_card;
  appkit::Ref<appkit::NSTextField> approval_caption;
  appkit::Ref<appkit::NSTextField> approval_headline;
  appkit::Ref<appkit::NSTextField> approval_detail;
  appkit::Ref<window::ObFlippedView> edit_box;
  appkit::Ref<appkit::NSTextField> edit_field;
  appkit::Ref<window::ObHoverButton> show_tab_button;
  appkit::Ref<window::ObHoverButton> deny_button;
  appkit::Ref<window::ObHoverButton> approve_button;

  appkit::Ref<appkit::NSScrollView> transcript_scroll;
  appkit::Ref<window::ObFlippedView> transcript_document;

  appkit::Ref<window::ObFlippedView> workflow_row;
  // The chips of the row, and the button that lists the workflows without a chip.
  std::vector<appkit::Ref<window::ObHoverButton>> workflow_chips;
  appkit::Ref<window::ObHoverButton> more_workflows_button;

  appkit::Ref<window::ObFlippedView> prompt_card;
  appkit::Ref<appkit::NSTextField> prompt_field;
  appkit::Ref<window::ObHoverButton> save_workflow_button;
  appkit::Ref<window::ObHoverButton> run_button;

  appkit::Ref<window::ObFlippedView> ai_off_card;
  appkit::Ref<appkit::NSTextField> ai_off_label;
  appkit::Ref<window::ObHoverButton> ai_on_button;

  appkit::Ref<appkit::NSScrollView> settings_scroll;
  appkit::Ref<window::ObFlippedView> settings_document;
  std::array<appkit::Ref<appkit::NSTextField>, 4> section_labels;
  std::array<appkit::Ref<window::ObHoverButton>, 6> provider_buttons;
  appkit::Ref<window::ObFlippedView> model_box;
  appkit::Ref<appkit::NSTextField> model_field;
  appkit::Ref<window::ObFlippedView> key_box;
  // A secure field: the key never shows while it is typed.
  appkit::Ref<appkit::NSSecureTextField> key_field;
  appkit::Ref<appkit::NSTextField> key_status_label;
  // Four safeguards, then vision.
  std::array<appkit::Ref<window::ObHoverButton>, 5> switch_rows;
  std::array<appkit::Ref<appkit::NSTextField>, 5> switch_names;
  std::array<appkit::Ref<appkit::NSTextField>, 5> switch_values;
  appkit::Ref<window::ObHoverButton> save_settings_button;
  appkit::Ref<window::ObHoverButton> back_button;
  appkit::Ref<appkit::NSTextField> footer_label;

  // The approval whose text the edit field was loaded with; the user's edits of it survive
  // redraws, and only its own Approve may send them.
  std::optional<ApprovalKey> loaded_approval;

 private:
  void rebuild_workflow_chips(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
                              std::span<const workflows::WorkflowEntry> workflows);
  void rebuild_transcript(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
                          const AgentDrawerInputs& inputs);
};

// The plain text field of the drawer's edit, prompt and model inputs.
appkit::Ref<appkit::NSTextField> make_input_field(appkit::NSRect frame,
                                                  std::string_view placeholder,
                                                  std::uint32_t text_color);

// The estimated line count of a transcript block: each line of the text counts its characters
// / 36 + 1; the sum is capped at `cap`.
std::size_t estimated_line_count(std::string_view text, std::size_t cap);
// The height of a transcript block's label: 17 pt a line, at least one line.
double block_label_height(std::string_view text, std::size_t cap);

// How many workflow chips fit a row of that width, in list order; when some do not, the row
// keeps room for the button that lists the others.
struct ChipRowLayout {
  std::vector<double> chip_widths;  // of the chips shown
  bool needs_more_button = false;
};
inline constexpr double kMoreWorkflowsButtonWidth = 64;
double workflow_chip_width(std::string_view name);
ChipRowLayout layout_workflow_chips(std::span<const workflows::WorkflowEntry> workflows, double row_width);

// The menu of the workflows from `first` on: each runs its workflow; one the user saved also
// offers "Delete Workflow".
appkit::Ref<appkit::NSMenu> make_workflow_menu(const appkit::Ref<appkit::NSObject>& target,
                                               std::span<const workflows::WorkflowEntry> workflows,
                                               std::size_t first);


}  // namespace orbitnest::mac::agent_drawer
