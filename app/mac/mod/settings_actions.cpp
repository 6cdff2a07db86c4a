#include "app/mac/mod/settings_actions.h"

namespace orbitnest::mac {

void toggle_settings_vision_action(appkit::NSObject*) {}
void select_settings_provider_action(appkit::NSObject*) {}
void select_agent_max_steps_action(appkit::NSObject*) {}
void toggle_settings_safeguard_action(appkit::NSObject*) {}
void save_settings_ai_action(appkit::NSObject*) {}
void delete_settings_workflow_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
