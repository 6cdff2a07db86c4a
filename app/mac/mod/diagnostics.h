#pragma once

// Diagnostic lines on standard error, written only while the environment variable
// ORBITNEST_DEBUG is set, each beginning with "[orbitnest] ".

#include <string_view>

namespace orbitnest::mac {

bool debug_enabled();
void debug_line(std::string_view text);

}  // namespace orbitnest::mac
