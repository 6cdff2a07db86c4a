/*
 * Puts plain text on the system's general pasteboard, clearing the old contents before the new
 * string is set.
 */
#include "app/mac/mod/pasteboard.h"

#include "platform/appkit/pasteboard.h"

namespace orbitnest::mac {

void copy_text_to_pasteboard(std::string_view text) {
  auto& pasteboard = appkit::NSPasteboard::general_pasteboard();
  pasteboard.clear_contents();
  pasteboard.set_string(text, appkit::NSPasteboardTypeString);
}

}  // namespace orbitnest::mac
