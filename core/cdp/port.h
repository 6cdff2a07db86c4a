#pragma once

#include <cstdint>

namespace orbitnest::cdp {

// The engine's remote-debugging port and the port the DevTools client talks to: the
// environment variable ORBITNEST_CDP_PORT when it holds a decimal number from 1 to 65535 (one
// leading "+" allowed, nothing else around it), else 9222.
std::uint16_t configured_cdp_port();

}  // namespace orbitnest::cdp
