#pragma once

// The eight pages of the settings window. Each places its rows top-down on the emptied page
// (rows start at x 24 and are `ctx.width` wide), places the settings window's own inputs where
// it shows them, and answers its content height. Main thread only.

#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/settings_panel/settings_rows.h"

namespace orbitnest::mac::settings_panel {

double build_general_tab(const PageContext& ctx, const SettingsPageInputs& in,
                         BrowserSettingsView& view);
double build_appearance_tab(const PageContext& ctx, const SettingsPageInputs& in);
double build_privacy_tab(const PageContext& ctx, const SettingsPageInputs& in,
                         BrowserSettingsView& view);
double build_permissions_tab(const PageContext& ctx, const SettingsPageInputs& in);
double build_downloads_network_tab(const PageContext& ctx, const SettingsPageInputs& in,
                                   BrowserSettingsView& view);
double build_ai_workflows_tab(const PageContext& ctx, const SettingsPageInputs& in,
                              BrowserSettingsView& view);
double build_power_tools_tab(const PageContext& ctx, const SettingsPageInputs& in,
                             BrowserSettingsView& view);
double build_site_data_tab(const PageContext& ctx, const SettingsPageInputs& in);

}  // namespace orbitnest::mac::settings_panel
