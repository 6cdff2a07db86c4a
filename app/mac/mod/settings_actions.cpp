#include "app/mac/mod/settings_actions.h"

namespace orbitnest::mac {

void select_search_engine_action(appkit::NSObject*) {}
void select_startup_behavior_action(appkit::NSObject*) {}
void save_browser_settings_action(appkit::NSObject*) {}
void add_custom_search_engine_action(appkit::NSObject*) {}
void delete_custom_search_engine_action(appkit::NSObject*) {}
void toggle_omnibar_suggest_action(appkit::NSObject*) {}
void select_tab_sleep_minutes_action(appkit::NSObject*) {}
void select_theme_mode_action(appkit::NSObject*) {}
void select_default_zoom_action(appkit::NSObject*) {}
void select_sidebar_width_action(appkit::NSObject*) {}
void toggle_show_full_url_action(appkit::NSObject*) {}
void select_reader_font_size_action(appkit::NSObject*) {}
void toggle_clear_data_flag_action(appkit::NSObject*) {}
void execute_clear_browsing_data_action(appkit::NSObject*) {}
void toggle_privacy_setting_action(appkit::NSObject*) {}
void cycle_default_permission_action(appkit::NSObject*) {}
void delete_site_permission_index_action(appkit::NSObject*) {}
void clear_all_site_permissions_action(appkit::NSObject*) {}
void choose_download_folder_action(appkit::NSObject*) {}
void reset_download_folder_action(appkit::NSObject*) {}
void toggle_ask_download_location_action(appkit::NSObject*) {}
void select_user_agent_preset_action(appkit::NSObject*) {}
void save_network_settings_action(appkit::NSObject*) {}
void export_bookmarks_html_action(appkit::NSObject*) {}
void import_bookmarks_html_action(appkit::NSObject*) {}
void toggle_settings_vision_action(appkit::NSObject*) {}
void select_settings_provider_action(appkit::NSObject*) {}
void select_agent_max_steps_action(appkit::NSObject*) {}
void toggle_settings_safeguard_action(appkit::NSObject*) {}
void save_settings_ai_action(appkit::NSObject*) {}
void delete_settings_workflow_action(appkit::NSObject*) {}
void set_default_browser_action(appkit::NSObject*) {}
void select_auto_archive_hours_action(appkit::NSObject*) {}
void save_session_preset_action(appkit::NSObject*) {}
void open_session_preset_by_index_action(appkit::NSObject*) {}
void delete_session_preset_by_index_action(appkit::NSObject*) {}

}  // namespace orbitnest::mac
