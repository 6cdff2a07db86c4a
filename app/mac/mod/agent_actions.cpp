#include "app/mac/mod/agent_actions.h"

namespace orbitnest::mac {

void toggle_ai_action(appkit::NSObject*) {}
void toggle_agent_settings_action(appkit::NSObject*) {}
void open_agent_settings_action(appkit::NSObject*) {}
void select_provider_action(appkit::NSObject*) {}
void toggle_safeguard_action(appkit::NSObject*) {}
void save_agent_settings_action(appkit::NSObject*) {}
void select_agent_mode_action(appkit::NSObject*) {}
void clear_agent_chat_action(appkit::NSObject*) {}
void toggle_vision_action(appkit::NSObject*) {}
void run_workflow_by_index_action(appkit::NSObject*) {}
void save_workflow_action(appkit::NSObject*) {}
void delete_workflow_by_index_action(appkit::NSObject*) {}
void agent_submit_prompt_action(appkit::NSObject*) {}
void agent_approve_action(appkit::NSObject*) {}
void agent_deny_action(appkit::NSObject*) {}
void agent_take_over_action(appkit::NSObject*) {}
void agent_show_tab_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
