#pragma once

// The agent drawer's actions. Each reads its sender's tag by its own rules. Main thread only.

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
void agent_submit_prompt_action(appkit::NSObject* sender);
void agent_approve_action(appkit::NSObject* sender);
void agent_deny_action(appkit::NSObject* sender);
void agent_take_over_action(appkit::NSObject* sender);
void agent_show_tab_action(appkit::NSObject* sender);

}  // namespace orbitnest::mac
