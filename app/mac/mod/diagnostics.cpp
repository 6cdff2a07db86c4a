#include "app/mac/mod/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace orbitnest::mac {

bool debug_enabled() {
  return std::getenv("ORBITNEST_DEBUG") != nullptr;
}

void debug_line(std::string_view text) {
  if (!debug_enabled())
    return;
  fmt::print(stderr, "[orbitnest] {}\n", text);
  std::fflush(stderr);
}

}  // namespace orbitnest::mac
