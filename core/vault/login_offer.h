#pragma once

#include "core/vault/bytes.h"
#include "core/vault/login_submission.h"

namespace orbitnest::vault {

struct VaultStore;

// Whether a submitted login is worth the save prompt: it has a password, comes from a
// trackable page, was not sent from a private window, and is not already stored (same site,
// user name ignoring ASCII case, same password). Without a key there is nothing to store it
// under, so the caller passes none and gets false.
bool should_offer_to_save_login(const VaultStore& vault, const MasterKey* key, const LoginSubmission& login,
                                bool from_private_window);

}  // namespace orbitnest::vault
