#include "core/state/clock.h"

#include "platform/base/clock.h"

namespace orbitnest::state {

// The platform's wall clock, so that a test clock moves every time stamp with it.
std::uint64_t now_unix_ms() {
  return clock::unix_ms();
}

}  // namespace orbitnest::state
