#include "app/mac/mod/engine_status.h"

#include <utility>

#include "platform/cef/request_context.h"

namespace orbitnest::mac {

namespace {
thread_local std::function<bool()> g_probe;
}

bool engine_is_running() {
  if (g_probe)
    return g_probe();
  auto context = cef::RequestContext::get_global_context();
  auto cookies = context ? context->get_cookie_manager() : nullptr;
  return cookies && cookies->get_cookies_for_url("http://127.0.0.1/").has_value();
}

void set_engine_probe_for_testing(std::function<bool()> probe) {
  g_probe = std::move(probe);
}

}  // namespace orbitnest::mac
