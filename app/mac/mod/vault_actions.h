#pragma once

// The password vault on the window side: the one vault of the process and its key, filling a
// saved login into a page, offering to save a login a page submitted, the password generator and
// the settings window's vault actions. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/app_stores.h"

namespace orbitnest::mac {

// Runs `use` on the vault, loading it first when it is not loaded yet. `use` must not reach the
// vault again, nor show a dialog.
template <typename F>
decltype(auto) with_vault(F&& use) {
  if (!VAULT)
    VAULT = vault::VaultStore::load();
  return std::forward<F>(use)(*VAULT);
}

// The vault key, read (or made) on first use and kept; none when there is no data folder or the
// key file cannot be used.
std::optional<vault::MasterKey> vault_key();

// Fills the newest saved login for the tab's site into its page, or says that none matches.
void autofill_login_for_tab(std::uint64_t tab_id);

// A page of that tab submitted a login form: offers to save it, unless the tab's own window is
// private, the page cannot be recorded or the vault holds the login already. A tab no window
// holds any longer offers nothing (whether it was private cannot be told).
void on_login_form_submitted(std::uint64_t tab_id, std::string_view origin,
                             std::string_view username, std::string_view password);

// A new 20-character password on the pasteboard, shown in the settings window's password input
// when that window is open, else in an alert.
void generate_and_copy_strong_password();

// The settings window's vault actions on plain values; each answers the message-line text.
std::string add_vault_entry(std::string_view domain, std::string_view username,
                            std::string_view password, bool* stored = nullptr);
std::string delete_vault_entry_at(std::size_t index);
std::string copy_vault_password_at(std::size_t index);

}  // namespace orbitnest::mac
