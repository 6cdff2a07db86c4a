#pragma once

// The agent drawer's actions. Each reads its sender's tag by its own rules. Main thread only.

#include <functional>
#include <string>
#include <string_view>

#include "app/mac/mod/browser_ui.h"

namespace orbitnest::appkit {
class NSObject;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

void toggle_ai_action(appkit::NSObject* sender);
void toggle_agent_settings_action(appkit::NSObject* sender);
void open_agent_settings_action(appkit::NSObject* sender);
void select_provider_action(appkit::NSObject* sender);
void toggle_safeguard_action(appkit::NSObject* sender);
void save_agent_settings_action(appkit::NSObject* sender);
void select_agent_mode_action(appkit::NSObject* sender);
void clear_agent_chat_action(appkit::NSObject* sender);
void toggle_vision_action(appkit::NSObject* sender);
void run_workflow_by_index_action(appkit::NSObject* sender);
void save_workflow_action(appkit::NSObject* sender);
void delete_workflow_by_index_action(appkit::NSObject* sender);
// Lists the workflows that have no chip in the drawer's row (from the sender's tag on).
void show_workflow_menu_action(appkit::NSObject* sender);
void agent_submit_prompt_action(appkit::NSObject* sender);
void agent_approve_action(appkit::NSObject* sender);
void agent_deny_action(appkit::NSObject* sender);
void agent_take_over_action(appkit::NSObject* sender);
void agent_show_tab_action(appkit::NSObject* sender);

// A saved workflow's name: the prompt's first three words, cut to 21 characters and "..." when
// longer than 24.
std::string workflow_name_for_prompt(std::string_view prompt);

// Changes the window's settings, saves them and hands them to every window, so that no other
// window's older copy can undo the change with its next save. A failed save is ignored.
void change_settings_everywhere(const BrowserUiHandle& window,
                                const std::function<void(BrowserUi&)>& change);
// The window's saved workflows after a change: saved (a failure is ignored) and copied into
// every window.
void save_workflows_everywhere(const BrowserUiHandle& window);

}  // namespace orbitnest::mac
