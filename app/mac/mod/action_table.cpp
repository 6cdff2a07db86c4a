/*
 * Connects the selector names sent by menus, buttons and fields to the commands that carry them
 * out. kActions is a constant table whose rows join a selector, an Activation value and a handler
 * that takes an ActionCall. Small templates make handlers out of ordinary commands by reading an
 * id or index from the sender's tag or passing the sender on, and lambdas cover commands that need
 * fixed, combined or range-checked arguments. Callers list the rows with action_entries or find
 * one with find_action, and then run its handler themselves; Activation is only stored here, not
 * acted on.
 */
#include "app/mac/mod/action_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/agent_actions.h"
#include "app/mac/mod/chrome_toggle_commands.h"
#include "app/mac/mod/downloads_commands.h"
#include "app/mac/mod/find_commands.h"
#include "app/mac/mod/library_actions.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/navigation_commands.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/page_extras.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/site_info_commands.h"
#include "app/mac/mod/site_info_menu.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/tab_groups.h"
#include "app/mac/mod/tab_sleep.h"
#include "app/mac/mod/update_actions.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/sidebar/section_commands.h"
#include "app/mac/window/tab_row_view.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::mac {

namespace {

// For handlers that need a number even when the sender has no tag. Position 0 is a real choice, so
// a missing tag must not look like it, and -1 can be told apart. Handlers that want a null sender
// to mean 0 test for null before they call this.
std::int64_t tag_or_minus_one(const appkit::NSObject* sender) {
  return appkit::tag_of(sender).value_or(-1);
}

// A dragged tab row reports its tab in its tag and where it was dropped in `drop_index`; any
// other sender does nothing.
void reorder_dragged_tab(appkit::NSObject* sender) {
  // The cast gives null for a null sender as well as for one of another class, so a single test
  // covers both.
  auto* row = dynamic_cast<window::ObTabRowView*>(sender);
  if (row == nullptr)
    return;
  // Both values come from the row at the moment the action runs, so the row must have stored
  // drop_index before it sends the action. A row without a usable id moves nothing.
  if (const std::optional<std::uint64_t> tab_id = id_tag(row))
    reorder_tab(*tab_id, row->drop_index);
}

// The usual shapes of an action: no argument, an id, an index, or the sender itself.
template <void (*Command)()>
void plain(const ActionCall&) {
  // The sender and window id are dropped, so the command has to find out by itself which window or
  // tab it works on.
  Command();
}
// The command is a template argument and not a captured value, so each use yields a plain function
// with the common handler signature. That is what lets the table be constexpr.
template <void (*Command)(std::uint64_t)>
void with_id(const ActionCall& call) {
  // A sender that yields no id drops the action silently, so a control whose tag was never set
  // does nothing when clicked, and no default tab or space is touched.
  if (const std::optional<std::uint64_t> id = id_tag(call.sender))
    Command(*id);
}
// Like with_id, but for positions in a list. Whether the position still exists is not checked
// here; the command receives the index as it was read.
template <void (*Command)(std::size_t)>
void with_index(const ActionCall& call) {
  if (const std::optional<std::size_t> index = index_tag(call.sender))
    Command(*index);
}
template <void (*Command)(appkit::NSObject*)>
void with_sender(const ActionCall& call) {
  // Passed on unchecked, null included, so a command in this group reads the tag or state it needs
  // from the sender itself.
  Command(call.sender);
}

// clang-format off
constexpr ActionEntry kActions[] = {
  {"newTabAction:", Activation::yes, plain<open_new_tab_in_omnibar>},
  {"newWindowAction:", Activation::no, [](const ActionCall&) {
     // The private window entry below makes the same call and differs only in the first argument,
     // which is false for a normal window. The other two arguments have to stay in step between
     // the two.
     create_browser_window(false, std::nullopt, false);
   }},
  {"newPrivateWindowAction:", Activation::no, [](const ActionCall&) {
     // True in first place asks for a private window.
     create_browser_window(true, std::nullopt, false);
   }},
  {"closeActiveTabAction:", Activation::yes, plain<close_active_tab>},
  {"closeTabByTagAction:", Activation::yes, with_id<close_tab>},
  {"selectTabAction:", Activation::yes, with_id<activate_tab>},
  {"reorderTabAction:", Activation::yes, with_sender<reorder_dragged_tab>},
  {"moveTabUpByTagAction:", Activation::yes, [](const ActionCall& call) {
     // The last argument is a step and not a position: -1 is one place up and 1 is one place down.
     // with_id cannot be used here because it passes nothing but the id.
     if (auto id = id_tag(call.sender)) move_tab_relative(*id, -1);
   }},
  {"moveTabDownByTagAction:", Activation::yes, [](const ActionCall& call) {
     // The same command as for moving up, with the sign reversed.
     if (auto id = id_tag(call.sender)) move_tab_relative(*id, 1);
   }},
  {"openTabInSplitAction:", Activation::yes, with_id<open_tab_in_split>},
  {"toggleSplitViewAction:", Activation::yes, plain<toggle_split_view>},
  {"swapSplitPanesAction:", Activation::yes, plain<swap_split_panes>},
  {"togglePinTabByTagAction:", Activation::no, with_id<toggle_pin_tab>},
  {"togglePinActiveTabAction:", Activation::no, plain<toggle_pin_active_tab>},
  {"duplicateTabByTagAction:", Activation::no, with_id<duplicate_tab>},
  {"openSpaceSwitcherMenuAction:", Activation::yes, [](const ActionCall& call) {
     // The menu is given a view and not the raw sender, so the sender is converted first. The
     // layout menu below works the same way.
     open_space_switcher_menu(sender_view(call.sender));
   }},
  {"openLayoutMenuAction:", Activation::yes, [](const ActionCall& call) {
     open_layout_menu(sender_view(call.sender));
   }},
  {"selectSidebarPositionAction:", Activation::yes, [](const ActionCall& call) {
     // A null sender picks position 0, while a sender without a tag gives -1 and is refused by the
     // check below. That check has to come before the cast to eight bits: -1 would turn into 255,
     // and 256 would wrap round to the valid position 0. Tag 2 is the highest accepted.
     const std::int64_t position = call.sender == nullptr ? 0 : tag_or_minus_one(call.sender);
     if (position >= 0 && position <= 2)
       set_sidebar_position(static_cast<std::uint8_t>(position));
   }},
  {"switchSpaceAction:", Activation::no, with_id<switch_space>},
  {"startAddSpaceAction:", Activation::no, plain<start_add_space>},
  {"startRenameSpaceAction:", Activation::no, with_id<start_rename_space>},
  {"deleteSpaceAction:", Activation::no, with_id<delete_space>},
  {"commitSpaceEditorAction:", Activation::no, plain<commit_space_editor>},
  {"cancelSpaceEditorAction:", Activation::no, plain<cancel_space_editor>},
  {"switchSpaceIndexAction:", Activation::no, with_index<switch_space_by_index>},
  {"switchTabIndexAction:", Activation::no, with_index<switch_tab_by_index>},
  {"toggleSidebarAction:", Activation::no, plain<toggle_sidebar>},
  {"toggleAgentDrawerAction:", Activation::no, plain<toggle_agent_drawer>},
  {"toggleAdblockAction:", Activation::no, plain<toggle_adblock>},
  {"toggleThemeAction:", Activation::no, plain<toggle_theme>},
  {"toggleAiAction:", Activation::no, with_sender<toggle_ai_action>},
  {"toggleBookmarkAction:", Activation::no, plain<toggle_bookmark_active_tab>},
  {"selectOmnibarSuggestionAction:", Activation::yes, [](const ActionCall& call) {
     // A sender that yields no index applies no suggestion. This reader is used in place of
     // with_index, which goes through index_tag; the command palette's entry further down makes
     // the same choice.
     if (auto index = index_tag_nil_first(call.sender)) apply_omnibar_suggestion(*index);
   }},
  {"openFindBarAction:", Activation::no, plain<open_find_bar>},
  {"findNextAction:", Activation::no, [](const ActionCall&) {
     // The first argument is the direction, true for the next match and false for the previous
     // one. The second is the same for both entries.
     run_find_in_page(true, true);
   }},
  {"findPrevAction:", Activation::no, [](const ActionCall&) {
     // False searches backwards.
     run_find_in_page(false, true);
   }},
  {"closeFindBarAction:", Activation::no, plain<close_find_bar>},
  {"zoomInAction:", Activation::no, [](const ActionCall&) {
     // The three zoom entries share one command: 1 goes in a step, -1 goes out a step and 0
     // resets. The argument is a direction and not a zoom level.
     zoom_active_tab(1);
   }},
  {"zoomOutAction:", Activation::no, [](const ActionCall&) {
     zoom_active_tab(-1);
   }},
  {"zoomResetAction:", Activation::no, [](const ActionCall&) {
     // Zero is the reset and not a step of no size.
     zoom_active_tab(0);
   }},
  {"openDownloadsAction:", Activation::no, plain<open_downloads>},
  {"openDevToolsAction:", Activation::no, plain<open_devtools_active_tab>},
  {"toggleAgentSettingsAction:", Activation::no, with_sender<toggle_agent_settings_action>},
  {"openAgentSettingsAction:", Activation::no, with_sender<open_agent_settings_action>},
  {"selectProviderAction:", Activation::no, with_sender<select_provider_action>},
  {"toggleSafeguardAction:", Activation::no, with_sender<toggle_safeguard_action>},
  {"saveAgentSettingsAction:", Activation::no, with_sender<save_agent_settings_action>},
  {"selectAgentModeAction:", Activation::no, with_sender<select_agent_mode_action>},
  {"clearAgentChatAction:", Activation::no, with_sender<clear_agent_chat_action>},
  {"toggleVisionAction:", Activation::no, with_sender<toggle_vision_action>},
  {"toggleSiteAdblockAction:", Activation::no, plain<toggle_site_adblock>},
  {"toggleSpaceIsolatedAction:", Activation::no, with_id<toggle_space_isolated>},
  {"runWorkflowByIndexAction:", Activation::no, with_sender<run_workflow_by_index_action>},
  {"saveWorkflowAction:", Activation::no, with_sender<save_workflow_action>},
  {"deleteWorkflowByIndexAction:", Activation::no, with_sender<delete_workflow_by_index_action>},
  {"showWorkflowMenuAction:", Activation::no, with_sender<show_workflow_menu_action>},
  {"toggleCommandPaletteAction:", Activation::no, plain<toggle_command_palette>},
  {"selectCommandPaletteItemAction:", Activation::no, [](const ActionCall& call) {
     // The index is the one palette_row gave the button, counted from 0, so the third row sends 2.
     // It only has meaning against the items the rows were last built from, which is why every
     // change of the items has to rebuild the rows. Return in the field goes through
     // acceptCommandPaletteAction: instead and sends no index.
     if (auto index = index_tag_nil_first(call.sender)) select_command_palette_item(*index);
   }},
  {"acceptCommandPaletteAction:", Activation::no, plain<accept_command_palette>},
  {"agentSubmitPromptAction:", Activation::no, with_sender<agent_submit_prompt_action>},
  {"agentApproveAction:", Activation::no, with_sender<agent_approve_action>},
  {"agentDenyAction:", Activation::no, with_sender<agent_deny_action>},
  {"agentTakeOverAction:", Activation::no, with_sender<agent_take_over_action>},
  {"agentShowTabAction:", Activation::no, with_sender<agent_show_tab_action>},
  {"focusOmnibarAction:", Activation::no, plain<focus_omnibar>},
  {"omnibarSubmitAction:", Activation::no, plain<submit_omnibar>},
  {"omnibarWillTakeKeyboardAction:", Activation::own, [](const ActionCall& call) {
     // This entry and the next are the only ones marked Activation::own, and the only ones that
     // pass on the call's window id. They report what happened to one particular field, so they
     // must name its window and not rely on which one is active.
     omnibar_will_take_keyboard(call.window_id);
   }},
  {"omnibarDidBlurAction:", Activation::own, [](const ActionCall& call) {
     // A field can lose the keyboard because another window has just taken it. The active window
     // may then already be the other one, and only the id from the call still points to the field
     // that was left.
     omnibar_did_blur(call.window_id);
   }},
  {"reopenClosedTabAction:", Activation::no, plain<reopen_closed_tab>},
  {"copyCurrentUrlAction:", Activation::no, plain<copy_current_url>},
  {"toggleMuteTabByTagAction:", Activation::no, with_id<toggle_mute_tab>},
  {"toggleMuteActiveTabAction:", Activation::no, plain<toggle_mute_active_tab>},
  {"selectSidebarSectionAction:", Activation::no, [](const ActionCall& call) {
     // The reader's result goes straight to the command, so this handler has no case in which it
     // does nothing; a sender without a usable tag is settled inside sidebar_section_from_tag.
     select_sidebar_section(sidebar_section_from_tag(call.sender));
   }},
  {"openHistorySectionAction:", Activation::no, [](const ActionCall&) {
     // The section numbers are fixed by the sidebar: bookmarks are 1, history 2 and downloads 3.
     // The three entries here are not in that order, so take care when copying one.
     toggle_or_open_sidebar_section(2);
   }},
  {"openBookmarksSectionAction:", Activation::no, [](const ActionCall&) {
     // Section 1 is bookmarks.
     toggle_or_open_sidebar_section(1);
   }},
  {"openDownloadsSectionAction:", Activation::no, [](const ActionCall&) {
     // Section 3 is downloads. This is a different command from openDownloadsAction: above, which
     // calls open_downloads.
     toggle_or_open_sidebar_section(3);
   }},
  {"toggleBookmarksBarAction:", Activation::no, plain<toggle_bookmarks_bar>},
  {"clearHistoryAction:", Activation::yes, with_sender<clear_history_action>},
  {"openBookmarkByIndexAction:", Activation::yes, with_sender<open_bookmark_by_index_action>},
  {"deleteBookmarkByIndexAction:", Activation::yes, with_sender<delete_bookmark_by_index_action>},
  {"openHistoryByIndexAction:", Activation::yes, with_sender<open_history_by_index_action>},
  {"deleteHistoryByIndexAction:", Activation::yes, with_sender<delete_history_by_index_action>},
  {"openDownloadByIdAction:", Activation::no, with_sender<open_download_by_id_action>},
  {"goBackAction:", Activation::no, plain<go_back>},
  {"goForwardAction:", Activation::no, plain<go_forward>},
  {"reloadOrStopAction:", Activation::yes, plain<reload_or_stop>},
  {"openBookmarkFolderMenuAction:", Activation::yes, with_sender<open_bookmark_folder_menu_action>},
  {"moveBookmarkToFolderAction:", Activation::yes, with_sender<move_bookmark_to_folder_action>},
  {"openBrowserSettingsAction:", Activation::yes, with_sender<open_browser_settings_action>},
  {"closeBrowserSettingsAction:", Activation::yes, with_sender<close_browser_settings_action>},
  {"selectSearchEngineAction:", Activation::yes, with_sender<select_search_engine_action>},
  {"selectStartupBehaviorAction:", Activation::yes, with_sender<select_startup_behavior_action>},
  {"saveBrowserSettingsAction:", Activation::yes, with_sender<save_browser_settings_action>},
  {"clearWhitelistAction:", Activation::yes, with_sender<clear_whitelist_action>},
  {"updateFilterListsAction:", Activation::yes, with_sender<update_filter_lists_action>},
  {"importBrowserDataAction:", Activation::yes, with_sender<import_browser_data_action>},
  {"importCustomFolderAction:", Activation::yes, with_sender<import_custom_folder_action>},
  {"openSiteInfoMenuAction:", Activation::yes, plain<open_site_info_menu>},
  {"toggleReaderModeAction:", Activation::yes, plain<toggle_reader_mode_active_tab>},
  {"autofillActiveTabAction:", Activation::yes, plain<autofill_login_active_tab>},
  {"clearCurrentSiteCookiesAction:", Activation::yes, plain<clear_current_site_cookies>},
  {"cycleCurrentSitePermissionAction:", Activation::yes, [](const ActionCall& call) {
     // A nil sender means the first permission.
     cycle_current_site_permission(call.sender == nullptr ? 0 : tag_or_minus_one(call.sender));
   }},
  {"splitRatioChangedAction:", Activation::yes, with_sender<split_ratio_changed>},
  {"togglePauseDownloadAction:", Activation::yes, with_sender<toggle_pause_download_action>},
  {"cancelDownloadAction:", Activation::yes, with_sender<cancel_download_action>},
  {"startAddBookmarkAction:", Activation::yes, with_sender<start_add_bookmark_action>},
  {"editBookmarkByIndexAction:", Activation::yes, with_sender<edit_bookmark_by_index_action>},
  {"commitBookmarkEditorAction:", Activation::yes, with_sender<commit_bookmark_editor_action>},
  {"cancelBookmarkEditorAction:", Activation::yes, with_sender<cancel_bookmark_editor_action>},
  {"sleepTabByTagAction:", Activation::yes, with_id<sleep_tab_by_id>},
  {"moveTabToSpaceAction:", Activation::yes, [](const ActionCall& call) {
     // A sender has only one tag, so the tab and the target space travel packed together and are
     // unpacked here. If that fails, neither is known and nothing moves.
     if (auto move = tab_and_space_from_tag(call.sender))
       move_tab_to_space(move->tab_id, move->space_id);
   }},
  {"moveTabToNewWindowAction:", Activation::yes, with_id<move_tab_to_new_window>},
  {"closeOtherTabsByTagAction:", Activation::yes, with_id<close_other_tabs_for_id>},
  {"closeTabsBelowByTagAction:", Activation::yes, with_id<close_tabs_below>},
  {"closeOtherTabsAction:", Activation::yes, plain<close_other_tabs_of_active_tab>},
  {"printPageAction:", Activation::yes, plain<print_active_tab>},
  {"savePageAsPdfAction:", Activation::yes, plain<save_active_tab_as_pdf>},
  {"viewPageSourceAction:", Activation::yes, plain<view_source_active_tab>},
  {"reloadIgnoreCacheAction:", Activation::yes, plain<reload_ignore_cache>},
  {"translatePageWithAiAction:", Activation::yes, plain<translate_page_with_ai>},
  {"sleepInactiveTabsAction:", Activation::yes, plain<sleep_all_inactive_tabs>},
  {"openClearBrowsingDataAction:", Activation::yes, with_sender<open_clear_browsing_data_action>},
  {"selectSettingsCategoryAction:", Activation::yes, with_sender<select_settings_category_action>},
  {"addCustomSearchEngineAction:", Activation::yes, with_sender<add_custom_search_engine_action>},
  {"deleteCustomSearchEngineAction:", Activation::yes, with_sender<delete_custom_search_engine_action>},
  {"toggleOmnibarSuggestAction:", Activation::yes, with_sender<toggle_omnibar_suggest_action>},
  {"selectTabSleepMinutesAction:", Activation::yes, with_sender<select_tab_sleep_minutes_action>},
  {"selectThemeModeAction:", Activation::yes, with_sender<select_theme_mode_action>},
  {"selectDefaultZoomAction:", Activation::yes, with_sender<select_default_zoom_action>},
  {"selectSidebarWidthAction:", Activation::yes, with_sender<select_sidebar_width_action>},
  {"toggleShowFullUrlAction:", Activation::yes, with_sender<toggle_show_full_url_action>},
  {"selectReaderFontSizeAction:", Activation::yes, with_sender<select_reader_font_size_action>},
  {"toggleClearDataFlagAction:", Activation::yes, with_sender<toggle_clear_data_flag_action>},
  {"executeClearBrowsingDataAction:", Activation::yes, with_sender<execute_clear_browsing_data_action>},
  {"togglePrivacySettingAction:", Activation::yes, with_sender<toggle_privacy_setting_action>},
  {"removeWhitelistIndexAction:", Activation::yes, with_sender<remove_whitelist_index_action>},
  {"saveCustomAdblockRulesAction:", Activation::yes, with_sender<save_custom_adblock_rules_action>},
  {"cycleDefaultPermissionAction:", Activation::yes, with_sender<cycle_default_permission_action>},
  {"deleteSitePermissionIndexAction:", Activation::yes, with_sender<delete_site_permission_index_action>},
  {"clearAllSitePermissionsAction:", Activation::yes, with_sender<clear_all_site_permissions_action>},
  {"chooseDownloadFolderAction:", Activation::yes, with_sender<choose_download_folder_action>},
  {"resetDownloadFolderAction:", Activation::yes, with_sender<reset_download_folder_action>},
  {"toggleAskDownloadLocationAction:", Activation::yes, with_sender<toggle_ask_download_location_action>},
  {"selectUserAgentPresetAction:", Activation::yes, with_sender<select_user_agent_preset_action>},
  {"saveNetworkSettingsAction:", Activation::yes, with_sender<save_network_settings_action>},
  {"exportBookmarksHtmlAction:", Activation::yes, with_sender<export_bookmarks_html_action>},
  {"importBookmarksHtmlAction:", Activation::yes, with_sender<import_bookmarks_html_action>},
  {"toggleSettingsVisionAction:", Activation::yes, with_sender<toggle_settings_vision_action>},
  {"selectSettingsProviderAction:", Activation::yes, with_sender<select_settings_provider_action>},
  {"selectAgentMaxStepsAction:", Activation::yes, with_sender<select_agent_max_steps_action>},
  {"toggleSettingsSafeguardAction:", Activation::yes, with_sender<toggle_settings_safeguard_action>},
  {"saveSettingsAiAction:", Activation::yes, with_sender<save_settings_ai_action>},
  {"deleteSettingsWorkflowAction:", Activation::yes, with_sender<delete_settings_workflow_action>},
  {"addBoostAction:", Activation::yes, with_sender<add_boost_action>},
  {"toggleBoostAction:", Activation::yes, with_sender<toggle_boost_action>},
  {"deleteBoostAction:", Activation::yes, with_sender<delete_boost_action>},
  {"addVaultEntryAction:", Activation::yes, with_sender<add_vault_entry_action>},
  {"copyVaultPasswordAction:", Activation::yes, with_sender<copy_vault_password_action>},
  {"deleteVaultEntryAction:", Activation::yes, with_sender<delete_vault_entry_action>},
  {"peekOpenTabAction:", Activation::yes, plain<peek_open_in_new_tab>},
  {"peekOpenSplitAction:", Activation::yes, plain<peek_open_in_split>},
  {"closePeekAction:", Activation::yes, plain<close_peek_overlay>},
  {"openMediaHubAction:", Activation::yes, plain<open_media_hub_menu>},
  {"jumpToMediaTabAction:", Activation::yes, with_id<activate_tab>},
  {"togglePlayPauseMediaTabAction:", Activation::yes, with_id<toggle_play_pause_media_tab>},
  {"togglePipMediaTabAction:", Activation::yes, with_id<toggle_picture_in_picture>},
  {"togglePipActiveTabAction:", Activation::yes, plain<toggle_picture_in_picture_active>},
  {"toggleTabGroupAction:", Activation::yes, with_id<toggle_tab_group>},
  {"createTabGroupForTabAction:", Activation::yes, with_id<create_tab_group_for_tab>},
  {"assignTabGroupAction:", Activation::yes, [](const ActionCall& call) {
     // The tab and the group share one tag here too. The group part is group_low_bits and not the
     // full id that with_id hands to the rename and delete commands, so the two kinds of value
     // must not be swapped.
     if (auto pair = tab_and_group_from_tag(call.sender))
       assign_tab_to_group(pair->tab_id, pair->group_low_bits);
   }},
  {"removeTabFromGroupAction:", Activation::yes, with_id<remove_tab_from_group>},
  {"renameTabGroupAction:", Activation::yes, with_id<rename_tab_group>},
  {"deleteTabGroupAction:", Activation::yes, with_id<delete_tab_group>},
  {"autoGroupTabsAction:", Activation::yes, plain<auto_group_tabs_by_domain>},
  {"saveReadingListAction:", Activation::yes, plain<save_active_tab_to_reading_list>},
  {"openReadingListEntryAction:", Activation::yes, with_sender<open_reading_list_entry_action>},
  {"toggleReadingListReadAction:", Activation::yes, with_sender<toggle_reading_list_read_action>},
  {"deleteReadingListEntryAction:", Activation::yes, with_sender<delete_reading_list_entry_action>},
  {"setSpaceAccentAction:", Activation::yes, [](const ActionCall& call) {
     // Without a tag the accent stays as it is. The value is not replaced by -1 or 0, as in the
     // neighbouring entries, because the command would then receive a number nobody chose. Any tag
     // that is present is passed on without a range check.
     if (auto tag = tag_of(call.sender)) set_space_accent(*tag);
   }},
  {"setSpaceIconAction:", Activation::yes, [](const ActionCall& call) {
     // A null sender gives 0 and a sender without a tag gives -1. Unlike the sidebar position, the
     // number is not checked here, so set_space_icon is called in every case and has to handle
     // values outside its range.
     set_space_icon(call.sender == nullptr ? 0 : tag_or_minus_one(call.sender));
   }},
  {"setSpaceShieldAction:", Activation::yes, [](const ActionCall& call) {
     // Anything but on or off means inherit.
     set_space_shield(call.sender == nullptr ? 0 : appkit::tag_of(call.sender).value_or(0));
   }},
  {"setSpaceUserAgentAction:", Activation::yes, plain<ask_space_user_agent>},
  {"setDefaultBrowserAction:", Activation::yes, with_sender<set_default_browser_action>},
  {"exportBackupAction:", Activation::yes, with_sender<export_backup_action>},
  {"importBackupAction:", Activation::yes, with_sender<import_backup_action>},
  {"useIcloudSyncAction:", Activation::yes, with_sender<use_icloud_sync_action>},
  {"pickSyncFolderAction:", Activation::yes, with_sender<pick_sync_folder_action>},
  {"toggleAutoSyncAction:", Activation::yes, with_sender<toggle_auto_sync_action>},
  {"syncPushNowAction:", Activation::yes, with_sender<sync_push_now_action>},
  {"syncPullNowAction:", Activation::yes, with_sender<sync_pull_now_action>},
  {"generatePasswordAction:", Activation::yes, with_sender<generate_password_action>},
  {"monitorActivePageAction:", Activation::yes, with_sender<monitor_active_page_action>},
  {"checkAllMonitorsAction:", Activation::yes, with_sender<check_all_monitors_action>},
  {"checkMonitorByIdAction:", Activation::yes, with_sender<check_monitor_by_id_action>},
  {"openMonitorByIdAction:", Activation::yes, with_sender<open_monitor_by_id_action>},
  {"deleteMonitorByIdAction:", Activation::yes, with_sender<delete_monitor_by_id_action>},
  {"openSiteDataSettingsAction:", Activation::yes, with_sender<open_site_data_settings_action>},
  {"refreshSiteDataAction:", Activation::yes, with_sender<refresh_site_data_action>},
  {"deleteSiteCookieAction:", Activation::yes, with_sender<delete_site_cookie_action>},
  {"deleteLocalStorageKeyAction:", Activation::yes, with_sender<delete_local_storage_key_action>},
  {"captureScreenshotVisibleAction:", Activation::yes, [](const ActionCall&) {
     // False captures the visible part and true, in the next entry, the full page.
     capture_active_screenshot(false);
   }},
  {"captureScreenshotFullAction:", Activation::yes, [](const ActionCall&) {
     capture_active_screenshot(true);
   }},
  {"setTabAutoReloadAction:", Activation::yes, [](const ActionCall& call) {
     // The tag is handed over whole, and taking it apart is left to set_tab_auto_reload_from_tag.
     // Code that builds this tag must therefore agree with that function and not with the id
     // readers used elsewhere in the table.
     if (const std::optional<std::int64_t> tag = appkit::tag_of(call.sender))
       set_tab_auto_reload_from_tag(*tag);
   }},
  {"archiveTabByTagAction:", Activation::yes, with_id<archive_tab_by_id>},
  {"restoreArchivedTabAction:", Activation::yes, with_sender<restore_archived_tab_action>},
  {"deleteArchivedTabAction:", Activation::yes, with_sender<delete_archived_tab_action>},
  {"clearArchivedTabsAction:", Activation::yes, with_sender<clear_archived_tabs_action>},
  {"cleanDuplicateTabsAction:", Activation::yes, plain<clean_duplicate_tabs_active_window>},
  {"selectAutoArchiveHoursAction:", Activation::yes, with_sender<select_auto_archive_hours_action>},
  {"saveSessionPresetAction:", Activation::yes, with_sender<save_session_preset_action>},
  {"openSessionPresetByIndexAction:", Activation::yes, with_sender<open_session_preset_by_index_action>},
  {"deleteSessionPresetByIndexAction:", Activation::yes, with_sender<delete_session_preset_by_index_action>},
  {"openTabSearchPaletteAction:", Activation::yes, plain<open_tab_search_palette>},
  {"checkForUpdatesAction:", Activation::yes, with_sender<check_for_updates_action>},
  {"updateToolbarAction:", Activation::yes, with_sender<update_toolbar_action>},
  {"toggleAutoCheckUpdatesAction:", Activation::yes, with_sender<toggle_auto_check_updates_action>},
};
// clang-format on

static_assert(std::size(kActions) == 216);

}  // namespace

// The span refers to the constant table itself, so it and pointers to its entries stay valid for
// the whole run. Entries come in table order, and the assertion above has to be updated whenever a
// row is added or removed.
std::span<const ActionEntry> action_entries() {
  return kActions;
}

const ActionEntry* find_action(std::string_view selector) {
  // The index is built on the first call and reused afterwards; the language makes this
  // initialization happen once even if several threads arrive together. Keys view string literals
  // and values point into kActions, both of which last as long as the program, so nothing is
  // copied and nothing can dangle.
  static const std::unordered_map<std::string_view, const ActionEntry*> by_selector = [] {
    std::unordered_map<std::string_view, const ActionEntry*> map;
    // The first entry with a given selector wins, because emplace leaves an existing key alone. A
    // repeated selector would still appear in action_entries and count towards the assertion, but
    // this lookup would never return it, so selectors have to stay unique.
    for (const ActionEntry& entry : kActions)
      map.emplace(entry.selector, &entry);
    return map;
  }();
  // The match is exact, with case and the trailing colon: "goBackAction:" is found, while
  // "goBackAction" is not. An unknown selector gives null, which callers must test before they use
  // the entry.
  const auto it = by_selector.find(selector);
  return it == by_selector.end() ? nullptr : it->second;
}

}  // namespace orbitnest::mac
