#include "platform/filters/public_suffix.h"

#include <libpsl.h>

#include <string>

namespace orbitnest::filters {
namespace {

// Loaded once, never changed afterwards: libpsl allows concurrent lookups on one context.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

std::string_view registrable_domain(std::string_view host) {
  if (host.empty() || !suffix_list()) return host;
  std::string terminated(host);
  const char* domain = psl_registrable_domain(suffix_list(), terminated.c_str());
  if (!domain) return host;
  return host.substr(static_cast<std::size_t>(domain - terminated.c_str()));
}

std::string_view host_without_public_suffix(std::string_view host) {
  if (host.empty() || !suffix_list()) return {};
  std::string terminated(host);
  const char* suffix = psl_unregistrable_domain(suffix_list(), terminated.c_str());
  if (!suffix) return {};
  std::size_t suffix_start = static_cast<std::size_t>(suffix - terminated.c_str());
  if (suffix_start == 0) return {};
  return host.substr(0, suffix_start - 1);
}

}  // namespace orbitnest::filters
