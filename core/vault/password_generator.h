#pragma once

#include <cstddef>
#include <string>

#include "core/vault/random.h"
#include "platform/base/result.h"

namespace orbitnest::vault {

// A password of `length` characters, held to 12..64, with at least one upper-case letter, one
// lower-case letter, one digit and one symbol, and none of the look-alikes I, O, l, 0 and 1.
// Fails only when the operating system gives no random bytes.
Result<std::string> generate_strong_password(std::size_t length, const RandomSource& random = {});

}  // namespace orbitnest::vault
