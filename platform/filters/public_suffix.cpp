#include "platform/filters/public_suffix.h"

#include <libpsl.h>

#include <algorithm>
#include <cctype>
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

// An address literal is its own site: the suffix list would take the last two numbers of an
// IPv4 address for a registrable domain, so that every 10.x.0.1 were one site.
bool is_ip_literal(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.empty()) return false;
  if (last.starts_with("0x")) {
    last.remove_prefix(2);
    return std::all_of(last.begin(), last.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  return std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view registrable_domain(std::string_view host) {
  if (host.empty() || is_ip_literal(host) || !suffix_list()) return host;
  std::string terminated(host);
  const char* domain = psl_registrable_domain(suffix_list(), terminated.c_str());
  if (!domain) return host;
  return host.substr(static_cast<std::size_t>(domain - terminated.c_str()));
}

std::string_view host_without_public_suffix(std::string_view host) {
  if (host.empty() || is_ip_literal(host) || !suffix_list()) return {};
  std::string terminated(host);
  const char* suffix = psl_unregistrable_domain(suffix_list(), terminated.c_str());
  if (!suffix) return {};
  std::size_t suffix_start = static_cast<std::size_t>(suffix - terminated.c_str());
  if (suffix_start == 0) return {};
  return host.substr(0, suffix_start - 1);
}

}  // namespace orbitnest::filters
