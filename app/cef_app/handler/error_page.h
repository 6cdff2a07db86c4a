#pragma once

// The browser's own page for a main-frame load that failed, loaded in place of the page.

#include <string>
#include <string_view>

namespace orbitnest::cef_app::handler {

// "&", "<", ">" and the double quote as character references, in that order; nothing else.
std::string escape_html(std::string_view text);
// The page naming the failed address, the engine's error text and its code.
std::string error_page_html(std::string_view failed_url, std::string_view error_text,
                            int error_code);
// The page as a base64 data address.
std::string error_page_data_url(std::string_view failed_url, std::string_view error_text,
                                int error_code);

}  // namespace orbitnest::cef_app::handler
