/*
 * Decides whether to prompt, with the cheap checks on the submission first and the vault lookup,
 * which may have to decrypt stored passwords, last.
 */
#include "core/vault/login_offer.h"

#include "core/persistence/url_helpers.h"
#include "core/vault/vault_store.h"

namespace orbitnest::vault {

bool should_offer_to_save_login(const VaultStore& vault, const MasterKey* key, const LoginSubmission& login,
                                bool from_private_window) {
  if (login.password.empty() || !persistence::is_trackable_url(login.origin) || from_private_window) return false;
  // Must come before the key is dereferenced below.
  if (!key) return false;
  return !vault.holds_login(*key, login.origin, login.username, login.password);
}

}  // namespace orbitnest::vault
