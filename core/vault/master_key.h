#pragma once

// The key file `vault.key`: the master key as 64 lower-case hexadecimal characters, mode 0600.
//
// The key is never replaced silently: a file that exists but does not hold a key is moved aside
// (it may still be recoverable) before a new key is made, unless the caller says something
// still needs the old key, in which case it is an error; and a file that cannot be read at
// all is an error, because a new key would make every stored password undecryptable. A new key
// is returned only once it is safely on disk, so no secret is ever stored under a key that
// will be gone at the next start.

#include <filesystem>
#include <functional>

#include "core/vault/bytes.h"
#include "core/vault/random.h"
#include "platform/base/result.h"

namespace orbitnest::vault {

// Asked before a damaged key file is moved aside for a new key: false while anything still
// needs the old key (saved logins), and the file then stays as it is. None: always replace.
using MayReplaceDamagedKey = std::function<bool()>;

// The key in the file at `path`, or a new key written to it.
Result<MasterKey> load_or_create_master_key(const std::filesystem::path& path,
                                            const RandomSource& random = {},
                                            const MayReplaceDamagedKey& may_replace_damaged = {});

}  // namespace orbitnest::vault
