/*
 * Recognises body failures by the text of an error's causes, so rewording either breaks the match.
 */
#include "platform/http/body_cap.h"

namespace orbitnest::http {

bool failed_reading_body(const Error& error) {
  for (const auto& cause : error.causes()) {
    if (cause == kBodyNotReadInFull || cause.starts_with("response body exceeds ")) return true;
  }
  return false;
}

}  // namespace orbitnest::http
