/*
 * Flips the shield for the active tab's site and reloads the page. The shield is toggled first and
 * its resulting list copied into the config. Saving and syncing then work from a copy, after the
 * window has been released.
 */
#include "app/mac/mod/site_info_commands.h"

#include <memory>
#include <string>

#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "core/adblock/ad_blocker.h"
#include "core/persistence/url_helpers.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

void toggle_site_adblock() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  config::AppConfig config;
  std::shared_ptr<cef::Browser> browser;
  {
    auto ui = handle->take();
    const auto tab_id = ui->store.active_tab_id();
    const state::TabMeta* tab = tab_id ? ui->store.tab(*tab_id) : nullptr;
    // An internal page, or a window without a tab or shield, has nothing to switch.
    if (tab == nullptr || !persistence::is_trackable_url(tab->url) || !ui->adblocker)
      return;
    const std::string host = adblock::extract_domain_lower(tab->url);
    if (host.empty())
      return;
    ui->adblocker->toggle_domain_whitelist(host);
    ui->config.adblock_whitelist = ui->adblocker->list_whitelisted_domains();
    config = ui->config;
    // The shared pointer keeps the browser alive for the reload after the block.
    if (auto found = ui->tab_browsers.find(*tab_id); found != ui->tab_browsers.end())
      browser = found->second;
  }
  report_save(kSettingsStore, config.save());
  sync_config_across_windows(config, false);
  // The page loads again under the shield's new decision for its site.
  if (browser)
    browser->reload();
}

}  // namespace orbitnest::mac
