#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/error.h"

namespace orbitnest::http {

// The cause send gives when the final reply's headers arrived but its body could not be read
// whole (the connection closed or the time ran out mid-body).
inline constexpr std::string_view kBodyNotReadInFull = "the response body could not be read in full";

// Whether a failed exchange of send reached the server and then failed on the body: cut off
// after the headers, or longer than its cap.
bool failed_reading_body(const Error& error);

}  // namespace orbitnest::http
