// The settings window's own actions on the General, Appearance, Privacy & Shield, Permissions
// and Downloads & Network pages: each edits the window's settings through `edit_window_settings`.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/settings_change.h"
#include "app/mac/mod/window_registry.h"
#include "core/cdp/utf8_lossy.h"
#include "core/config/settings_checks.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/config/app_config.h"
#include "core/config/user_agent_preset.h"
#include "core/privacy/permissions.h"
#include "platform/appkit/foundation.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

using settings_panel::SettingsInputGroup;

namespace {

// The sender's tag, 0 for a missing sender.
std::int64_t tag_or_zero(appkit::NSObject* sender) {
  return appkit::tag_of(sender).value_or(0);
}

// A tag in 0..max (a missing sender is 0); none otherwise.
std::optional<std::uint8_t> small_choice(appkit::NSObject* sender, std::int64_t max) {
  const std::int64_t tag = tag_or_zero(sender);
  if (tag < 0 || tag > max)
    return std::nullopt;
  return static_cast<std::uint8_t>(tag);
}

// A tag of at least `min`; a missing sender is refused.
std::optional<std::int64_t> tag_at_least(appkit::NSObject* sender, std::int64_t min) {
  const std::optional<std::int64_t> tag = appkit::tag_of(sender);
  if (!tag || *tag < min)
    return std::nullopt;
  return tag;
}

std::uint16_t low_16_bits(std::int64_t tag) {
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(tag) & 0xFFFF);
}

SettingsChange notice(std::string text, SettingsSpread spread = SettingsSpread::AllWindows) {
  SettingsChange change;
  change.notice = std::move(text);
  change.spread = spread;
  return change;
}

constexpr std::array<std::string_view, 3> kThemeNames = {"Carbon", "Paper", "System"};
constexpr std::array<std::string_view, 3> kStartupNames = {"Restore Session", "New Tab",
                                                           "Homepage"};

}  // namespace

void select_theme_mode_action(appkit::NSObject* sender) {
  const auto mode = small_choice(sender, 2);
  if (!mode)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.theme_mode = static_cast<config::ThemeMode>(*mode);
    return SettingsEditResult::changed(notice(
        fmt::format("Theme switched to {}.", kThemeNames[*mode]),
        SettingsSpread::AllWindowsReloadingNewTab));
  });
}

void select_search_engine_action(appkit::NSObject* sender) {
  const auto engine = small_choice(sender, 4);
  if (!engine)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.search_engine = static_cast<config::SearchEngine>(*engine);
    return SettingsEditResult::changed(
        notice(fmt::format("Default search set to {}.", config::display_name(ui.config.search_engine)),
               SettingsSpread::AllWindowsReloadingNewTab));
  });
}

void select_startup_behavior_action(appkit::NSObject* sender) {
  const auto behavior = small_choice(sender, 2);
  if (!behavior)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.startup_behavior = static_cast<config::StartupBehavior>(*behavior);
    return SettingsEditResult::changed(
        notice(fmt::format("Startup set to {}.", kStartupNames[*behavior])));
  });
}

void select_default_zoom_action(appkit::NSObject* sender) {
  const auto tag = tag_at_least(sender, 50);
  if (!tag)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.default_zoom_percent = std::min<std::uint16_t>(low_16_bits(*tag), 300);
    return SettingsEditResult::changed(notice(fmt::format("Default zoom set to {}%.", *tag)));
  });
}

void select_sidebar_width_action(appkit::NSObject* sender) {
  const auto tag = tag_at_least(sender, 180);
  if (!tag)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.sidebar_width_px = std::clamp<std::uint16_t>(low_16_bits(*tag), 190, 320);
    return SettingsEditResult::changed(notice(fmt::format("Sidebar width set to {}px.", *tag)));
  });
}

void select_reader_font_size_action(appkit::NSObject* sender) {
  const auto tag = tag_at_least(sender, 12);
  if (!tag)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.reader_font_size = std::clamp<std::uint16_t>(low_16_bits(*tag), 13, 28);
    return SettingsEditResult::changed(notice(fmt::format("Reader font size set to {}px.", *tag)));
  });
}

void select_tab_sleep_minutes_action(appkit::NSObject* sender) {
  const std::int64_t tag = tag_or_zero(sender);
  if (tag < 0)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.tab_sleep_minutes = low_16_bits(tag);
    return SettingsEditResult::changed(
        notice(ui.config.tab_sleep_minutes == 0
                   ? std::string("Auto-sleep disabled.")
                   : fmt::format("Inactive tabs auto-sleep after {} min.", ui.config.tab_sleep_minutes)));
  });
}

// Copied to every window like the other choices: a window holding the old value would write it
// back with its next save.
void select_auto_archive_hours_action(appkit::NSObject* sender) {
  const std::int64_t tag = tag_or_zero(sender);
  if (tag < 0)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.auto_archive_hours =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(tag) & 0xFFFF'FFFF);
    return SettingsEditResult::changed(
        notice(ui.config.auto_archive_hours == 0
                   ? std::string("Auto-archive inactive tabs turned off.")
                   : fmt::format("Auto-archive inactive tabs after {}h.", ui.config.auto_archive_hours)));
  });
}

void toggle_show_full_url_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    ui.config.show_full_url = !ui.config.show_full_url;
    return SettingsEditResult::changed({});
  });
}

void toggle_omnibar_suggest_action(appkit::NSObject* sender) {
  const auto which = small_choice(sender, 2);
  if (!which)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    bool config::AppConfig::*flag = *which == 0   ? &config::AppConfig::omnibar_suggest_bookmarks
                                    : *which == 1 ? &config::AppConfig::omnibar_suggest_history
                                                  : &config::AppConfig::omnibar_suggest_tabs;
    ui.config.*flag = !(ui.config.*flag);
    return SettingsEditResult::changed({});
  });
}

void toggle_ask_download_location_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    ui.config.ask_download_location = !ui.config.ask_download_location;
    return SettingsEditResult::changed({});
  });
}

void reset_download_folder_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    ui.config.download_dir.clear();
    if (ui.settings_view)
      ui.settings_view->download_folder.set_text("");
    return SettingsEditResult::changed(notice("Reset download folder to system default."));
  });
}

void choose_download_folder_action(appkit::NSObject*) {
  std::optional<std::filesystem::path> start;
  {
    BrowserUiHandle handle = ui_rc();
    if (!handle)
      return;
    start = handle->take()->config.effective_download_dir();
  }
  // The panel runs without the window taken: it is modal and other work may reach the window.
  const std::optional<std::string> chosen =
      dialogs::pick_directory_panel("Choose Default Download Folder", start);
  if (!chosen)
    return;
  const std::string path = cdp::utf8_lossy(*chosen);
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.download_dir = path;
    if (ui.settings_view)
      ui.settings_view->download_folder.set_text(path);
    return SettingsEditResult::changed(notice(fmt::format("Download folder set to {}.", path)));
  });
}

void save_browser_settings_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    const std::string typed =
        ui.settings_view ? std::string(text::trim(ui.settings_view->homepage.text())) : "";
    if (auto refusal = config::homepage_refusal(typed))
      return SettingsEditResult::refused(*refusal);
    ui.config.homepage_url = typed.empty() ? config::default_homepage_url() : typed;
    SettingsChange change = notice("Saved general browser settings.");
    change.report_save_failure = true;
    change.refill = SettingsInputGroup::General;
    return SettingsEditResult::changed(std::move(change));
  });
}

void save_network_settings_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    if (!ui.settings_view)
      return SettingsEditResult::none();
    const std::string folder(text::trim(ui.settings_view->download_folder.text()));
    const std::string agent(text::trim(ui.settings_view->user_agent.text()));
    const std::string proxy(text::trim(ui.settings_view->proxy.text()));
    if (auto refusal = config::user_agent_refusal(agent))
      return SettingsEditResult::refused(*refusal);
    if (auto refusal = config::proxy_refusal(proxy))
      return SettingsEditResult::refused(*refusal);
    const bool proxy_changed = proxy != text::trim(ui.config.proxy_server);
    ui.config.download_dir = folder;
    ui.config.user_agent_override = agent;
    ui.config.proxy_server = proxy;
    SettingsChange change =
        notice(proxy_changed ? "Saved network settings (restart orbitnest to apply proxy change)."
                             : "Saved downloads and User-Agent settings.");
    change.report_save_failure = true;
    change.refill = SettingsInputGroup::Network;
    return SettingsEditResult::changed(std::move(change));
  });
}

void add_custom_search_engine_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    if (!ui.settings_view)
      return SettingsEditResult::none();
    auto& view = *ui.settings_view;
    const std::string keyword = view.engine_keyword.text();
    const std::string name = view.engine_name.text();
    const std::string url_template = view.engine_url_template.text();
    if (!config::search_template_is_usable(url_template) ||
        !ui.config.add_custom_search_engine(keyword, name, url_template))
      return SettingsEditResult::refused("Enter @keyword, name, and URL template (with {query}).");
    view.engine_keyword.set_text("");
    view.engine_name.set_text("");
    view.engine_url_template.set_text("");
    return SettingsEditResult::changed(
        notice(fmt::format("Saved custom engine {}.", text::trim(name))));
  });
}

void delete_custom_search_engine_action(appkit::NSObject* sender) {
  const std::int64_t tag = tag_or_zero(sender);
  if (tag < 0)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    const auto index = static_cast<std::size_t>(tag);
    if (index >= ui.config.custom_search_engines.size())
      return SettingsEditResult::none();
    const std::string keyword = ui.config.custom_search_engines[index].keyword;
    if (!ui.config.remove_custom_search_engine(keyword))
      return SettingsEditResult::none();
    return SettingsEditResult::changed(
        notice(fmt::format("Removed search shortcut {}.", keyword)));
  });
}

void toggle_privacy_setting_action(appkit::NSObject* sender) {
  const auto which = small_choice(sender, 3);
  if (!which)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    constexpr std::array<bool config::AppConfig::*, 4> kSwitches = {
        &config::AppConfig::strip_tracking_params, &config::AppConfig::https_only_mode,
        &config::AppConfig::send_gpc, &config::AppConfig::send_dnt};
    bool config::AppConfig::*flag = kSwitches[*which];
    ui.config.*flag = !(ui.config.*flag);
    return SettingsEditResult::changed({});
  });
}

void select_user_agent_preset_action(appkit::NSObject* sender) {
  const auto preset = config::user_agent_preset_for_tag(static_cast<int>(tag_or_zero(sender)));
  if (!preset || tag_or_zero(sender) > 2)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    ui.config.user_agent_override = std::string(preset->user_agent);
    if (ui.settings_view)
      ui.settings_view->user_agent.set_text(preset->user_agent);
    return SettingsEditResult::changed(
        notice(fmt::format("User-Agent preset: {}.", preset->label)));
  });
}

void cycle_default_permission_action(appkit::NSObject* sender) {
  const auto kind = privacy::permission_kind_from_tag(static_cast<int>(tag_or_zero(sender)));
  if (!kind || tag_or_zero(sender) > 4)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    using privacy::PermissionPolicy;
    const PermissionPolicy current = ui.config.effective_permission("", *kind);
    const PermissionPolicy next = current == PermissionPolicy::Ask     ? PermissionPolicy::Allow
                                  : current == PermissionPolicy::Allow ? PermissionPolicy::Block
                                                                       : PermissionPolicy::Ask;
    ui.config.set_default_permission(*kind, next);
    return SettingsEditResult::changed(notice(fmt::format("Default {} permission set to {}.",
                                                          privacy::display_name(*kind),
                                                          privacy::display_name(next))));
  });
}

void clear_all_site_permissions_action(appkit::NSObject*) {
  edit_window_settings([](BrowserUi& ui) {
    ui.config.site_permissions.clear();
    return SettingsEditResult::changed(notice("Reset all per-site permission overrides."));
  });
}

void delete_site_permission_index_action(appkit::NSObject* sender) {
  const std::int64_t tag = tag_or_zero(sender);
  if (tag < 0)
    return;
  edit_window_settings([&](BrowserUi& ui) {
    // The page lists the hosts in this (byte) order.
    if (static_cast<std::size_t>(tag) >= ui.config.site_permissions.size())
      return SettingsEditResult::none();
    auto site = std::next(ui.config.site_permissions.begin(), tag);
    const std::string host = site->first;
    ui.config.site_permissions.erase(site);
    return SettingsEditResult::changed(
        notice(fmt::format("Reset permission overrides for {}.", host)));
  });
}

}  // namespace orbitnest::mac
