// Opening, switching and closing the settings window of a browser window.

#include <optional>
#include <string>

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/action_tags.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/site_data_jobs.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/adblock/ad_blocker.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/window.h"
#include "platform/files/read_file.h"

namespace orbitnest::mac {

using settings_panel::kSettingsCategoryCount;

namespace {

// The user's own filter rules as stored; empty when there is no file or it cannot be read.
std::string stored_custom_rules() {
  const auto path = adblock::user_rules_path();
  if (!path)
    return {};
  // A failed read gives an empty string, so callers cannot tell it from a missing file.
  files::FileRead read = files::read_file_bytes(*path);
  return read.ok() ? std::move(read.bytes) : std::string();
}

}  // namespace

// Brings up the settings window on the given page. The omnibar suggestions and the command palette
// are hidden, the inputs and the rules editor are filled again from the config and the rules file,
// and then the window is redrawn. Does nothing without a target window or its settings view.
void open_browser_settings_category(std::uint8_t category) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    if (!ui->settings_view)
      return;
    ui->omnibar_editing = false;
    if (ui->suggestions_view && ui->window)
      ui->suggestions_view->hide(*ui->window);
    if (ui->command_palette && ui->command_palette->window->is_visible() && ui->window)
      ui->command_palette->hide(*ui->window);
    // A number past the last page opens page 0, which keeps settings_category a valid page.
    ui->settings_category = category < kSettingsCategoryCount ? category : 0;
    ui->settings_view->sync_inputs(ui->config, ui->selected_provider);
    ui->settings_view->set_custom_rules_text(stored_custom_rules());
    // Shows the window first: the redraw draws only a visible settings window.
    ui->settings_view->window->make_key_and_order_front();
    ui->refresh_all();
  }
  // Runs after the block has let go of the window, because the refresh takes it again itself.
  if (category == settings_panel::kSiteDataCategory)
    refresh_site_data_for_active_tab();
}

void open_browser_settings_action(appkit::NSObject*) {
  open_browser_settings_category(0);
}

void open_clear_browsing_data_action(appkit::NSObject*) {
  open_browser_settings_category(settings_panel::kPrivacyCategory);
}

void open_site_data_settings_action(appkit::NSObject*) {
  open_browser_settings_category(settings_panel::kSiteDataCategory);
}

void select_settings_category_action(appkit::NSObject* sender) {
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  // The unsigned form lets one comparison reject both ends: a tag of -1 becomes
  // 18446744073709551615, is not below the count, and selects page 0.
  const auto unsigned_tag = static_cast<std::uint64_t>(tag);
  const std::uint8_t category =
      unsigned_tag < kSettingsCategoryCount ? static_cast<std::uint8_t>(unsigned_tag) : 0;
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    ui->settings_category = category;
    // Otherwise a message about the previous page would stay visible on the new one.
    ui->settings_status.reset();
    if (ui->settings_view) {
      if (category == settings_panel::kAiCategory)
        ui->settings_view->sync_inputs(ui->config, ui->selected_provider);
      // The rules file is read again on each visit, so the editor is given what is on disk.
      if (category == settings_panel::kPrivacyCategory)
        ui->settings_view->set_custom_rules_text(stored_custom_rules());
    }
    ui->refresh_all();
  }
  if (tag == settings_panel::kSiteDataCategory)
    refresh_site_data_for_active_tab();
}

void close_browser_settings_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    if (ui->settings_view)
      ui->settings_view->window->order_out();
    // The message belongs to this visit; without the reset it would still be there when the
    // settings window is opened again.
    ui->settings_status.reset();
    if (ui->window)
      ui->window->make_key_and_order_front();
  }
  // Comes last, once the browser window has been ordered front and ui has been released.
  focus_active_browser();
}

}  // namespace orbitnest::mac
