#pragma once

// Random bytes for keys, nonces, salts and generated passwords: only from the operating
// system's generator. When it does not answer, callers get an error; there is no fallback to
// anything predictable such as the clock.

#include <cstddef>
#include <span>
#include <string>

#include "core/vault/bytes.h"
#include "platform/base/result.h"

namespace orbitnest::vault {

// Where random bytes come from: the kernel's getrandom first, then a random device. Tests pass
// a source with both switched off or pointed elsewhere to see how callers fail.
struct RandomSource {
  bool use_getrandom = true;
  // Empty: no device.
  std::string device = "/dev/urandom";
};

Result<void> fill_random(std::span<std::uint8_t> out, const RandomSource& source = {});
Result<Bytes> random_bytes(std::size_t count, const RandomSource& source = {});

}  // namespace orbitnest::vault
