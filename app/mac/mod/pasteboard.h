#pragma once

#include <string_view>

namespace orbitnest::mac {

// Replaces the general pasteboard's contents with the text, as plain text. Main thread only.
void copy_text_to_pasteboard(std::string_view text);

}  // namespace orbitnest::mac
