#pragma once

// The one way typed text, a selection to search for, the homepage or a start address becomes
// the URL to load: a keyword search, an address as typed or completed, the new-tab page for
// empty text, or a web search. Pure functions, callable from any thread; they never fail.

#include <string>
#include <string_view>

#include "core/config/enums.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::state {

// A first word equal to a custom engine's keyword sends the rest to that engine; anything
// else goes to resolve_omnibar_input_with_options with the configured theme and engine.
std::string resolve_omnibar_input_with_config(std::string_view input, const config::AppConfig& config);

std::string resolve_omnibar_input_with_options(std::string_view input, config::ThemeMode theme,
                                               config::SearchEngine engine);

// Whether lower-cased, trimmed text is a local-server form: "localhost" or "127.0.0.1", alone
// or followed by ":" or "/".
bool is_local_server_input(std::string_view lowered);
// Whether trimmed text looks like a host: no white space, a ".", and none at either end.
bool is_host_like_input(std::string_view trimmed);

}  // namespace orbitnest::state
