#pragma once

// The settings window's actions. Each reads its sender's tag by its own page's rules. Main thread
// only.

#include <cstdint>

namespace orbitnest::appkit {
class NSObject;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

void open_browser_settings_action(appkit::NSObject* sender);
void close_browser_settings_action(appkit::NSObject* sender);
void select_search_engine_action(appkit::NSObject* sender);
void select_startup_behavior_action(appkit::NSObject* sender);
void save_browser_settings_action(appkit::NSObject* sender);
void clear_whitelist_action(appkit::NSObject* sender);
void update_filter_lists_action(appkit::NSObject* sender);
void import_browser_data_action(appkit::NSObject* sender);
void import_custom_folder_action(appkit::NSObject* sender);
void open_clear_browsing_data_action(appkit::NSObject* sender);
void select_settings_category_action(appkit::NSObject* sender);
void add_custom_search_engine_action(appkit::NSObject* sender);
void delete_custom_search_engine_action(appkit::NSObject* sender);
void toggle_omnibar_suggest_action(appkit::NSObject* sender);
void select_tab_sleep_minutes_action(appkit::NSObject* sender);
void select_theme_mode_action(appkit::NSObject* sender);
void select_default_zoom_action(appkit::NSObject* sender);
void select_sidebar_width_action(appkit::NSObject* sender);
void toggle_show_full_url_action(appkit::NSObject* sender);
void select_reader_font_size_action(appkit::NSObject* sender);
void toggle_clear_data_flag_action(appkit::NSObject* sender);
void execute_clear_browsing_data_action(appkit::NSObject* sender);
void toggle_privacy_setting_action(appkit::NSObject* sender);
void remove_whitelist_index_action(appkit::NSObject* sender);
void save_custom_adblock_rules_action(appkit::NSObject* sender);
void cycle_default_permission_action(appkit::NSObject* sender);
void delete_site_permission_index_action(appkit::NSObject* sender);
void clear_all_site_permissions_action(appkit::NSObject* sender);
void choose_download_folder_action(appkit::NSObject* sender);
void reset_download_folder_action(appkit::NSObject* sender);
void toggle_ask_download_location_action(appkit::NSObject* sender);
void select_user_agent_preset_action(appkit::NSObject* sender);
void save_network_settings_action(appkit::NSObject* sender);
void export_bookmarks_html_action(appkit::NSObject* sender);
void import_bookmarks_html_action(appkit::NSObject* sender);
void toggle_settings_vision_action(appkit::NSObject* sender);
void select_settings_provider_action(appkit::NSObject* sender);
void select_agent_max_steps_action(appkit::NSObject* sender);
void toggle_settings_safeguard_action(appkit::NSObject* sender);
void save_settings_ai_action(appkit::NSObject* sender);
void delete_settings_workflow_action(appkit::NSObject* sender);
void add_boost_action(appkit::NSObject* sender);
void toggle_boost_action(appkit::NSObject* sender);
void delete_boost_action(appkit::NSObject* sender);
void add_vault_entry_action(appkit::NSObject* sender);
void copy_vault_password_action(appkit::NSObject* sender);
void delete_vault_entry_action(appkit::NSObject* sender);
void set_default_browser_action(appkit::NSObject* sender);
void export_backup_action(appkit::NSObject* sender);
void import_backup_action(appkit::NSObject* sender);
void use_icloud_sync_action(appkit::NSObject* sender);
void pick_sync_folder_action(appkit::NSObject* sender);
void toggle_auto_sync_action(appkit::NSObject* sender);
void sync_push_now_action(appkit::NSObject* sender);
void sync_pull_now_action(appkit::NSObject* sender);
void generate_password_action(appkit::NSObject* sender);
void monitor_active_page_action(appkit::NSObject* sender);
void check_all_monitors_action(appkit::NSObject* sender);
void check_monitor_by_id_action(appkit::NSObject* sender);
void open_monitor_by_id_action(appkit::NSObject* sender);
void delete_monitor_by_id_action(appkit::NSObject* sender);
void open_site_data_settings_action(appkit::NSObject* sender);
void refresh_site_data_action(appkit::NSObject* sender);
void delete_site_cookie_action(appkit::NSObject* sender);
void delete_local_storage_key_action(appkit::NSObject* sender);
void select_auto_archive_hours_action(appkit::NSObject* sender);
void save_session_preset_action(appkit::NSObject* sender);
void open_session_preset_by_index_action(appkit::NSObject* sender);
void delete_session_preset_by_index_action(appkit::NSObject* sender);
void check_for_updates_action(appkit::NSObject* sender);
void toggle_auto_check_updates_action(appkit::NSObject* sender);
// The settings window, opened on that category.
void open_browser_settings_category(std::uint8_t category);

}  // namespace orbitnest::mac
