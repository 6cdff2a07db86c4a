#pragma once

// Loopback ports for tests that start a server of their own or need one where nothing listens.

#include <cstdint>

namespace orbitnest::testing {

// A port on 127.0.0.1 that was free a moment ago: bound, read back, then released.
std::uint16_t free_loopback_port();

// A port on 127.0.0.1 that refuses every connection while this process runs: bound by it and
// never listened on, so no other process can take it.
std::uint16_t refused_loopback_port();

// Whether something on 127.0.0.1 accepts a connection on the port.
bool loopback_port_accepts(std::uint16_t port);

}  // namespace orbitnest::testing
