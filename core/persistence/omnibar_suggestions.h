#pragma once

// The omnibar's suggestion list while the user types: a row that goes to the typed address or
// searches for it, then the best matching open tabs, bookmarks and history entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"

namespace orbitnest::state {
struct TabMeta;
}

namespace orbitnest::persistence {

struct BookmarkEntry;
struct HistoryEntry;

enum class OmnibarSuggestionKind : std::uint8_t {
  // A calculator or conversion answer, built by the omnibar refresh and put in front.
  Calculator = 0,
  OpenTab = 1,
  Bookmark = 2,
  History = 3,
  GoToUrl = 4,
  WebSearch = 5,
};

struct OmnibarSuggestion {
  // Only on open-tab rows: the tab to switch to.
  std::optional<std::uint64_t> tab_id;
  std::string title;
  // What the row opens (for the calculator row: the text to copy).
  std::string url;
  std::string subtitle;
  OmnibarSuggestionKind kind = OmnibarSuggestionKind::WebSearch;

  friend bool operator==(const OmnibarSuggestion&, const OmnibarSuggestion&) = default;
};

// At most `limit` rows. Empty text lists bookmarks, then history; other text ranks the open
// tabs, bookmarks and history entries that match it behind a "Go to" or search row.
std::vector<OmnibarSuggestion> suggest_omnibar_with_options(
    std::string_view typed, config::SearchEngine engine, bool include_bookmarks, bool include_history,
    bool include_tabs, const std::vector<BookmarkEntry>& bookmarks, const std::vector<HistoryEntry>& history,
    const std::vector<const state::TabMeta*>& tabs, std::size_t limit);

}  // namespace orbitnest::persistence
