#include "platform/http/body_cap.h"

#include <fmt/format.h>

namespace orbitnest::http {

bool failed_on_body_cap(const Error& error, std::size_t cap) {
  // The cause send gives for a body over its cap.
  const std::string over_cap = fmt::format("response body exceeds {} bytes", cap);
  for (const auto& cause : error.causes()) {
    if (cause == over_cap) return true;
  }
  return false;
}

}  // namespace orbitnest::http
