// Feeds arbitrary bytes to what reads files written elsewhere: a bookmark file import (then
// its export read back), and the session snapshot and settings readers, with the restore of a
// snapshot that read. Nothing may crash; an imported store must still be writable as JSON,
// and export and re-import to the same addresses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/config/app_config.h"
#include "core/config/app_config_json.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/omnibar_suggestions.h"
#include "core/state/browser_store.h"
#include "core/state/omnibar_input.h"
#include "core/state/session_snapshot.h"
#include "platform/json/json.h"

using namespace orbitnest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  persistence::BookmarkStore bookmarks;
  bookmarks.import_netscape_html(text);
  if (!json::to_pretty_text(to_json(bookmarks))) std::abort();
  persistence::BookmarkStore again;
  again.import_netscape_html(bookmarks.export_netscape_html());
  std::set<std::string> first, second;
  for (const auto& entry : bookmarks.entries) first.insert(entry.url);
  for (const auto& entry : again.entries) second.insert(entry.url);
  if (first != second) std::abort();

  if (auto snapshot = json::read_text_as<state::SessionSnapshot>(text))
    (void)state::BrowserStore::from_session_snapshot(std::move(*snapshot));
  if (auto config = json::read_text_as<config::AppConfig>(text)) {
    (void)state::resolve_omnibar_input_with_config(text.substr(0, 200), *config);
  }
  (void)persistence::suggest_omnibar_with_options(text.substr(0, 200), config::SearchEngine::Google, true, true, true,
                                                  bookmarks.entries, {}, {}, 6);
  return 0;
}
