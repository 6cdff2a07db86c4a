// Feeds arbitrary bytes to the readers of other browsers' files: Chromium and Safari bookmarks,
// Arc's sidebar, and property lists in either form. Nothing may crash; every bookmark read must
// have an address and a title.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/importer/bookmark_formats.h"
#include "platform/plist/plist.h"

using namespace orbitnest;

namespace {

void check(const std::vector<importer::ImportedBookmark>& bookmarks) {
  for (const auto& b : bookmarks)
    if (b.url.empty() || b.title.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(importer::parse_chromium_bookmarks_json(text, "Chrome"));
  check(importer::parse_safari_bookmarks_json(text));
  check(importer::parse_arc_sidebar_tabs_json(text));
  if (auto json_text = plist::to_json_text(text); json_text.has_value())
    check(importer::parse_safari_bookmarks_json(*json_text));
  return 0;
}
