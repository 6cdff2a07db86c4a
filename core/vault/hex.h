#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/vault/bytes.h"

namespace orbitnest::vault {

// Two lower-case hexadecimal characters per byte.
std::string hex_encode(ByteView bytes);

// The bytes of a hexadecimal text of either letter case, white space around it ignored; none
// for an odd length or any character that is not a hexadecimal digit. Empty text gives no bytes.
std::optional<Bytes> hex_decode(std::string_view text);

}  // namespace orbitnest::vault
