// The Privacy & Shield, Permissions and Downloads & Network pages.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/settings_panel/settings_pages.h"
#include "core/config/app_config.h"
#include "core/config/user_agent_preset.h"
#include "core/privacy/permissions.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "platform/base/text.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

// Builds three settings pages by placing headings, toggles, button rows and the window's kept
// inputs at positions counted from the top, returning for each page a y below its last control.
// Values come from the config, which must not be null, and a few from the page inputs. Each
// control names an action and a tag saying which item is meant. Tags for exceptions, permission
// kinds and site overrides are positions, so handlers must count in the same order as these loops.
// The exception and override lists push what follows them down by 44 per row.
double build_privacy_tab(const PageContext& ctx, const SettingsPageInputs& in,
                         BrowserSettingsView& view) {
  const config::AppConfig& config = *in.config;
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;

  add_section_heading(ctx, "Clear Browsing Data", 20);
  constexpr std::array<std::string_view, 4> kKinds = {"History", "Cookies & Site Data",
                                                      "Auth & SSL", "Downloads List"};
  std::vector<SettingsChoice> kinds;
  // One index picks the label, the tag and the entry of clear_data_flags, so a new kind also needs
  // a longer flags array.
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    kinds.push_back({std::string(kKinds[i]), "toggleClearDataFlagAction:",
                     static_cast<std::int64_t>(i), in.clear_data_flags[i]});
  add_segmented_buttons(ctx, kinds, 44, r);
  add_free_button(ctx, {24, 82, 190, 32}, "Clear Selected Data...",
                  "executeClearBrowsingDataAction:", 0, false, 12, p.danger);

  add_section_heading(ctx, "Tracking & Transport Privacy", 128);
  // The four toggles of this section share one action, and the tag alone says which setting to
  // flip, so a tag must stay with its setting when rows are moved.
  add_toggle_row(ctx, "Strip tracking parameters from URLs (utm_*, fbclid, gclid)",
                 config.strip_tracking_params, "togglePrivacySettingAction:", 0, 152, r);
  add_toggle_row(ctx, "HTTPS-Only mode (automatically upgrade HTTP, skipping localhost & LAN)",
                 config.https_only_mode, "togglePrivacySettingAction:", 1, 192, r);
  add_toggle_row(ctx, "Send Global Privacy Control header (Sec-GPC: 1)", config.send_gpc,
                 "togglePrivacySettingAction:", 2, 232, r);
  add_toggle_row(ctx, "Send Do Not Track header (DNT: 1)", config.send_dnt,
                 "togglePrivacySettingAction:", 3, 272, r);

  add_section_heading(ctx, "Adblock & Content Shield", 318);
  add_toggle_row(ctx, "Enable built-in EasyList / EasyPrivacy content Shield", in.shield_enabled,
                 "toggleAdblockAction:", 0, 342, r);
  // Two equal buttons with a gap of 10: at r = 600 each is 295 wide, and the second runs from 329
  // to 624, level with the full-width rows.
  const double half = (r - 10) / 2;
  add_free_button(ctx, {24, 382, half, 30}, "Update Filter Lists", "updateFilterListsAction:", 0,
                  false, 12);
  add_free_button(ctx, {24 + half + 10, 382, half, 30},
                  fmt::format("Clear All Exceptions ({})", config.adblock_whitelist.size()),
                  "clearWhitelistAction:", 0, false, 12);
  for (std::size_t j = 0; j < config.adblock_whitelist.size(); ++j) {
    const std::array<SettingsChoice, 1> remove = {
        {{"Remove", "removeWhitelistIndexAction:", static_cast<std::int64_t>(j), false}}};
    add_list_card_row(ctx, config.adblock_whitelist[j], "Shield paused for this domain", remove,
                      422 + 44 * static_cast<double>(j), r);
  }
  // One row height per exception plus 6 of extra space: 428 with no exceptions, 516 with two. The
  // rest of the page is placed relative to b.
  const double b = 428 + 44 * static_cast<double>(config.adblock_whitelist.size());
  add_muted_label(ctx.page, p.text_secondary,
                  "Custom Adblock Filter Rules (adblock_rules.txt, one rule per line)", b, r);
  view.rules_scroll->set_frame({24, b + 20, r, 126});
  // Keeps the height the editor already has, because it outlives the page and a fixed height would
  // shrink one that long text had made taller. The minimum of 122 lets a short rule list still
  // nearly fill the 126 of the scroll view.
  view.rules_editor->set_frame({0, 0, r - 16, std::max(view.rules_editor->frame().height, 122.0)});
  // AppKit moves a view that already has a parent, so this also takes the editor off an earlier
  // page.
  ctx.page.add_subview(view.rules_scroll);
  add_free_button(ctx, {24, b + 154, 180, 30}, "Save & Reload Rules",
                  "saveCustomAdblockRulesAction:", 0, true, 12);
  return b + 206;
}

double build_permissions_tab(const PageContext& ctx, const SettingsPageInputs& in) {
  const config::AppConfig& config = *in.config;
  const double r = ctx.width;
  add_section_heading(ctx, "Default Permission Policies (Click to Cycle Ask / Allow / Block)", 20);
  for (std::size_t i = 0; i < privacy::kAllPermissionKinds.size(); ++i) {
    const privacy::PermissionKind kind = privacy::kAllPermissionKinds[i];
    const privacy::PermissionPolicy policy = config.effective_permission("", kind);
    // The button shows the policy now in force, not the one a click leads to, and its flag is set
    // for anything other than Ask.
    const std::array<SettingsChoice, 1> cycle = {
        {{std::string(privacy::display_name(policy)), "cycleDefaultPermissionAction:",
          static_cast<std::int64_t>(i), policy != privacy::PermissionPolicy::Ask}}};
    add_list_card_row(ctx, privacy::display_name(kind),
                      fmt::format("Default for all websites: {}", privacy::display_name(policy)),
                      cycle, 44 + 44 * static_cast<double>(i), r);
  }
  // A fixed position with room for five kinds: their rows end at 44 + 5 x 44 = 264. A sixth would
  // start there and run into this heading, so the numbers below would have to move too.
  add_section_heading(ctx, "Per-Site Overrides", 274);
  // The map is already in ascending byte order of its hosts.
  if (config.site_permissions.empty()) {
    add_muted_label(ctx.page, ctx.palette.text_secondary,
                    "No site-specific permission overrides yet. Prompted decisions appear here.",
                    298, r);
    // Leaves 60 for the note and skips the reset button, which would have nothing to reset.
    return 358;
  }
  double y = 298;
  // Counts hosts in map order; the reset action receives this number instead of the host name.
  std::int64_t j = 0;
  for (const auto& [host, rule] : config.site_permissions) {
    // Kinds the rule leaves unset are skipped, so a host with two policies set shows two parts
    // joined by a bar.
    std::vector<std::string> parts;
    for (privacy::PermissionKind kind : privacy::kAllPermissionKinds)
      if (const auto& policy = rule.policy(kind))
        parts.push_back(fmt::format("{}: {}", privacy::display_name(kind),
                                    privacy::display_name(*policy)));
    const std::array<SettingsChoice, 1> reset = {
        {{"Reset", "deleteSitePermissionIndexAction:", j++, false}}};
    add_list_card_row(ctx, host, fmt::format("{}", fmt::join(parts, " | ")), reset, y, r);
    y += 44;
  }
  // By now y is already past the last row: two hosts leave it at 386, which puts the button at 390
  // and the result at 460.
  add_free_button(ctx, {24, y + 4, 176, 30}, "Reset All Overrides", "clearAllSitePermissionsAction:",
                  0, false, 12, ctx.palette.accent);
  return y + 74;
}

double build_downloads_network_tab(const PageContext& ctx, const SettingsPageInputs& in,
                                   BrowserSettingsView& view) {
  const config::AppConfig& config = *in.config;
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;
  // Leaves room for the two folder buttons: at r = 600 the field is 348 wide, and the buttons
  // start at 380 and 512, the second ending at 624. Below r = 412 the floor of 160 applies.
  const double d = std::max(r - 252, 160.0);
  // The proxy field's width, reckoned the same way for one button: 440 at r = 600, with the button
  // from 474 to 624.
  const double x = std::max(r - 160, 180.0);

  add_section_heading(ctx, "Downloads", 20);
  place_input(ctx, view.download_folder, 24, 44, d);
  add_free_button(ctx, {d + 32, 44, 124, 32}, "Choose Folder...", "chooseDownloadFolderAction:", 0,
                  true, 11.5);
  add_free_button(ctx, {d + 164, 44, 112, 32}, "Reset Default", "resetDownloadFolderAction:", 0,
                  false, 11.5);
  add_toggle_row(ctx, "Ask where to save each file before downloading",
                 config.ask_download_location, "toggleAskDownloadLocationAction:", 0, 84, r);

  add_section_heading(ctx, "User-Agent & Proxy", 132);
  // Trimmed so that spaces around the stored override do not keep it from matching a preset. The
  // comparison is otherwise exact, so a custom string that equals no preset leaves them all
  // unselected.
  const std::string_view override_text = text::trim(config.user_agent_override);
  std::vector<SettingsChoice> presets;
  // The tag is the preset's own, not its place in the loop, so reordering the presets does not
  // change what a button sends.
  for (const config::UserAgentPreset& preset : config::kUserAgentPresets)
    presets.push_back({std::string(preset.label), "selectUserAgentPresetAction:", preset.tag,
                       override_text == preset.user_agent});
  add_segmented_buttons(ctx, presets, 156, r);
  add_muted_label(ctx.page, p.text_secondary, "Custom User-Agent String", 194, r);
  place_input(ctx, view.user_agent, 24, 212, r);
  add_muted_label(ctx.page, p.text_secondary, "Proxy Server (--proxy-server, restart applies)", 252,
                  r);
  place_input(ctx, view.proxy, 24, 270, x);
  add_free_button(ctx, {x + 34, 270, 150, 32}, "Save Network", "saveNetworkSettingsAction:", 0, true,
                  12);

  add_section_heading(ctx, "Browser Data Import & Bookmarks HTML", 318);
  // The last field is left out because these are commands with no selected state. Choose Folder
  // can reuse tag 0, since its separate action keeps it apart from Import Chrome.
  const std::array<SettingsChoice, 4> imports = {{{"Import Chrome", "importBrowserDataAction:", 0},
                                                  {"Import Arc", "importBrowserDataAction:", 1},
                                                  {"Import Safari", "importBrowserDataAction:", 2},
                                                  {"Choose Folder...", "importCustomFolderAction:", 0}}};
  add_segmented_buttons(ctx, imports, 342, r);
  const std::array<SettingsChoice, 2> bookmark_files = {
      {{"Export Bookmarks HTML...", "exportBookmarksHtmlAction:", 0},
       {"Import Bookmarks HTML...", "importBookmarksHtmlAction:", 0}}};
  add_segmented_buttons(ctx, bookmark_files, 380, r);

  add_section_heading(ctx, "Encrypted Backup (.obbackup) & Folder / iCloud Sync", 428);
  const std::array<SettingsChoice, 2> backups = {
      {{"Export Encrypted Backup...", "exportBackupAction:", 0},
       {"Import Encrypted Backup...", "importBackupAction:", 0}}};
  add_segmented_buttons(ctx, backups, 452, r);
  // Trimmed before the empty test below, so a path made only of spaces is shown as not configured.
  const std::string_view sync_folder = text::trim(config.sync_folder_path);
  const std::array<SettingsChoice, 2> sync_buttons = {
      {{"iCloud", "useIcloudSyncAction:", 0, true}, {"Choose", "pickSyncFolderAction:", 0, false}}};
  add_list_card_row(ctx, "Sync Folder Location",
                    sync_folder.empty()
                        ? std::string_view("Not configured (select iCloud Drive or a local sync folder)")
                        : sync_folder,
                    sync_buttons, 490, r);
  add_toggle_row(ctx, "Automatically push changes to Sync Folder on save", config.auto_sync_enabled,
                 "toggleAutoSyncAction:", 0, 534, r);
  const std::array<SettingsChoice, 2> sync_now = {
      {{"Sync Push Now", "syncPushNowAction:", 0}, {"Sync Pull Now", "syncPullNowAction:", 0}}};
  add_segmented_buttons(ctx, sync_now, 574, r);
  // The last button row starts at 574, so a row added below it has to raise this number as well.
  return 626;
}

}  // namespace orbitnest::mac::settings_panel
