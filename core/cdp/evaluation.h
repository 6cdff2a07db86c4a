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

// The body of a page script wrapped as an arrow function that is called at once, with two
// helpers in scope: obClean(s) collapses white space runs and trims, obCut(s, n) keeps at most
// n UTF-16 code units and never ends on the first half of a surrogate pair (a lone surrogate
// would make the reply invalid JSON).
std::string page_script(std::string_view body);

// The text as a JavaScript string literal (a JSON string), safe to place inside a script.
std::string js_string_literal(std::string_view text);

}  // namespace orbitnest::cdp
