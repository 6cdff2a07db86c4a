#pragma once

#include <string>
#include <string_view>

namespace orbitnest::vault {

// The script that fills one login into a page's main frame: an expression that finds the
// first visible password field, the user-name field before it in its form (else the first
// visible candidate), sets both so page frameworks notice (input and change events) and
// evaluates to whether it found a password field. The user name and password are embedded as
// JSON string literals, escaped so no value can break out of them; a value that is not valid
// UTF-8 is embedded as the empty string.
std::string autofill_credentials_js(std::string_view username, std::string_view password);

}  // namespace orbitnest::vault
