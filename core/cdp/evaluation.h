#pragma once

// Helpers of the page operations for "Runtime.evaluate". Include only from .cpp files.

#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace orbitnest::cdp {

// {"expression": ..., "returnByValue": true} or, without by_value, {"expression": ...}.
json::Value evaluate_params(std::string_view expression, bool by_value);

// The evaluated value inside what "Runtime.evaluate" returned ("result"."value"), or null when
// there is none.
const json::Value* evaluation_value(const json::Value& returned);

// The text as a JavaScript string literal (a JSON string), safe to place inside a script.
std::string js_string_literal(std::string_view text);

}  // namespace orbitnest::cdp
