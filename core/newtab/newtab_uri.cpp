/*
 * Tells whether an address stands for the new tab page; blank text counts, and only the kNewtabUri
 * comparison ignores case.
 */
#include "core/newtab/newtab.h"
#include "platform/base/text.h"

namespace orbitnest::newtab {

bool is_newtab_uri(std::string_view text) {
  const auto trimmed = text::trim(text);
  if (trimmed.empty()) return true;
  if (text::equals_ignore_ascii_case(trimmed, kNewtabUri)) return true;
  if (trimmed == kAboutBlank) return true;
  return trimmed.starts_with(kNewtabDataUriPrefix);
}

}  // namespace orbitnest::newtab
