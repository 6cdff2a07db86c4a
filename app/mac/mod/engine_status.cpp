#include "app/mac/mod/engine_status.h"

#include <utility>

#include "platform/cef/app.h"

namespace orbitnest::mac {

namespace {
thread_local std::function<bool()> g_probe;
}

bool engine_is_running() {
  if (g_probe)
    return g_probe();
  return !cef::engine_lost();
}

void set_engine_probe_for_testing(std::function<bool()> probe) {
  g_probe = std::move(probe);
}

}  // namespace orbitnest::mac
