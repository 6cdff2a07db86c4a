#pragma once

// Whether the page engine still answers, asked when a page closes without anybody asking it to
// (the page closed itself, or the whole engine went away), and what the windows do when it is
// gone. UI thread only.

#include <cstdint>
#include <functional>
#include <string_view>

namespace orbitnest::mac {

inline constexpr std::string_view kEngineStoppedMessage =
    "The page engine stopped: pages cannot load until orbitnest restarts.";

// False once the engine went away by itself.
bool engine_is_running();

// Replaces the question (tests); an empty function restores it.
void set_engine_probe_for_testing(std::function<bool()> probe);

}  // namespace orbitnest::mac
