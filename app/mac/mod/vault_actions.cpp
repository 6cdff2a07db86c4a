#include "app/mac/mod/vault_actions.h"

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/pasteboard.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/settings_notice.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/url_helpers.h"
#include "core/privacy/url_rules.h"
#include "core/vault/autofill_script.h"
#include "core/vault/password_generator.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

namespace {

constexpr std::string_view kVaultOrigin = "Password Vault";
constexpr std::size_t kGeneratedLength = 20;

}  // namespace

std::optional<vault::MasterKey> vault_key() {
  if (!VAULT_KEY) {
    if (auto key = vault::VaultStore::load_key())
      VAULT_KEY = *key;
  }
  return VAULT_KEY;
}

void autofill_login_for_tab(std::uint64_t tab_id) {
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle)
    handle = ui_rc();
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  std::string url;
  {
    auto ui = handle->take();
    const state::TabMeta* tab = ui->store.tab(tab_id);
    auto found = ui->tab_browsers.find(tab_id);
    if (tab == nullptr || found == ui->tab_browsers.end() || !found->second)
      return;
    browser = found->second;
    url = tab->url;
  }
  const auto key = vault_key();
  if (!key) {
    dialogs::show_js_alert(kVaultOrigin, "Could not initialize local vault key.");
    return;
  }
  std::optional<std::pair<std::string, std::string>> login = with_vault([&](const vault::VaultStore& store) {
    std::optional<std::pair<std::string, std::string>> first;
    const std::vector<vault::VaultEntry> matches = store.matches_for_url(url);
    if (!matches.empty()) {
      if (auto password = store.decrypt_password(*key, matches.front().id))
        first.emplace(matches.front().username, std::move(*password));
    }
    return first;
  });
  if (!login) {
    dialogs::show_js_alert(
        kVaultOrigin, "No saved login matches this domain. Add credentials in Settings -> Power Tools.");
    return;
  }
  if (auto frame = browser->get_main_frame())
    frame->execute_java_script(vault::autofill_credentials_js(login->first, login->second), "", 1);
}

void on_login_form_submitted(std::uint64_t tab_id, std::string_view origin,
                             std::string_view username, std::string_view password) {
  if (password.empty() || !persistence::is_trackable_url(origin))
    return;
  // The window that holds the tab decides, not whichever window is active: a login typed in a
  // private window is never kept, even while a normal window is in front.
  BrowserUiHandle handle = ui_for_tab(tab_id);
  if (!handle || handle->take()->is_private)
    return;
  const auto key = vault_key();
  if (!key)
    return;
  const std::string user(text::trim(username));
  if (with_vault([&](const vault::VaultStore& store) {
        return store.holds_login(*key, origin, user, password);
      }))
    return;
  const std::optional<std::string> edited = dialogs::show_save_login_prompt(origin, user);
  if (!edited || text::trim(*edited).empty())
    return;
  const bool stored = with_vault([&](vault::VaultStore& store) {
    auto added = store.add_or_update(*key, origin, *edited, password);
    if (!added || !*added)
      return false;
    report_save(kPasswordsStore, store.save());
    return true;
  });
  if (!stored)
    return;
  config::AppConfig config;
  if (BrowserUiHandle target = ui_rc())
    config = target->take()->config;
  maybe_auto_sync_to_folder(config);
  refresh_all_open_windows();
}

void generate_and_copy_strong_password() {
  auto generated = vault::generate_strong_password(kGeneratedLength);
  if (!generated) {
    dialogs::show_js_alert("Strong Password Generated", generated.error().message());
    return;
  }
  const std::string password = std::move(*generated);
  copy_text_to_pasteboard(password);
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  {
    auto ui = handle->take();
    if (ui->settings_view && ui->settings_view->window->is_visible()) {
      ui->settings_view->vault_password.set_text(password);
      ui->settings_status = "Generated 20-char strong password (filled above & copied).";
      ui->refresh_all();
      return;
    }
  }
  dialogs::show_js_alert("Strong Password Generated",
                         fmt::format("Copied a 20-character strong password to your clipboard:\n\n{}",
                                     password));
}

std::string add_vault_entry(std::string_view domain, std::string_view username,
                            std::string_view password, bool* stored) {
  if (stored)
    *stored = false;
  const auto key = vault_key();
  if (!key)
    return "Could not load local vault encryption key.";
  const bool added = with_vault([&](vault::VaultStore& store) {
    auto result = store.add_or_update(*key, domain, username, password);
    if (!result || !*result)
      return false;
    report_save(kPasswordsStore, store.save());
    return true;
  });
  if (!added)
    return "Enter domain, username, and password.";
  if (stored)
    *stored = true;
  return fmt::format("Saved encrypted login for {}.", privacy::normalize_domain_host(domain));
}

std::string delete_vault_entry_at(std::size_t index) {
  with_vault([&](vault::VaultStore& store) {
    if (index >= store.entries.size())
      return;
    const std::string id = store.entries[index].id;
    store.remove(id);
    report_save(kPasswordsStore, store.save());
  });
  return "Removed password entry.";
}

std::string copy_vault_password_at(std::size_t index) {
  const auto key = vault_key();
  if (!key)
    return "Could not load local vault encryption key.";
  std::optional<std::string> password = with_vault([&](const vault::VaultStore& store) {
    std::optional<std::string> found;
    if (index < store.entries.size())
      found = store.decrypt_password(*key, store.entries[index].id);
    return found;
  });
  if (!password)
    return "Failed to decrypt stored password.";
  copy_text_to_pasteboard(*password);
  return "Copied decrypted password to clipboard.";
}

void add_vault_entry_action(appkit::NSObject*) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string domain, user, password;
  {
    auto ui = handle->take();
    if (!ui->settings_view)
      return;
    domain = ui->settings_view->vault_domain.text();
    user = ui->settings_view->vault_user.text();
    password = ui->settings_view->vault_password.text();
  }
  bool stored = false;
  std::string notice = add_vault_entry(domain, user, password, &stored);
  if (stored) {
    auto ui = handle->take();
    ui->settings_view->vault_domain.set_text("");
    ui->settings_view->vault_user.set_text("");
    ui->settings_view->vault_password.set_text("");
  }
  show_settings_notice(handle, std::move(notice));
}

void delete_vault_entry_action(appkit::NSObject* sender) {
  if (!ui_rc())
    return;
  if (const auto index = settings_row_index(sender))
    show_settings_notice(delete_vault_entry_at(*index));
}

void copy_vault_password_action(appkit::NSObject* sender) {
  if (!ui_rc())
    return;
  if (const auto index = settings_row_index(sender))
    show_settings_notice(copy_vault_password_at(*index));
}

void generate_password_action(appkit::NSObject*) {
  generate_and_copy_strong_password();
}

}  // namespace orbitnest::mac
