#pragma once

#include <cstdint>

namespace orbitnest::state {

// Wall-clock milliseconds since the Unix epoch, the time stamp of every tab, store entry and
// id; 0 when the clock reads earlier than the epoch. Callable from any thread.
std::uint64_t now_unix_ms();

}  // namespace orbitnest::state
