#pragma once

#include <cstddef>

#include "platform/base/error.h"

namespace orbitnest::http {

// Whether a failed exchange of send failed because the body was longer than `cap` (the
// request's max_body_bytes): callers that tell "could not reach it" apart from "could not read
// what came back" need to know.
bool failed_on_body_cap(const Error& error, std::size_t cap);

}  // namespace orbitnest::http
