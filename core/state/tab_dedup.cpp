// Finding tabs that show the same page as another tab.

#include <algorithm>
#include <map>
#include <tuple>

#include "core/persistence/url_helpers.h"
#include "core/state/browser_store.h"
#include "core/state/tab_upkeep.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::state {

// Only the fragment and trailing slashes are dropped, so /docs/#top and /docs share a key while
// addresses with different queries do not. An empty result means the address takes no part in the
// comparison.
std::string normalize_url_for_dedup(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  if (!persistence::is_trackable_url(trimmed)) return {};
  auto parsed = url::Url::parse(trimmed);
  if (!parsed) return {};
  url::Url& address = *parsed;
  if (!address.scheme_is("http") && !address.scheme_is("https") && !address.scheme_is("file")) return {};
  address.set_fragment(std::nullopt);
  std::string_view path = address.path();
  while (path.ends_with('/')) path.remove_suffix(1);
  // Copied into a string first, because `path` is a view of the address being changed.
  address.set_pathname(std::string(path));
  return address.href();
}

// Lists the tabs that could be closed and closes nothing. One tab of each key is kept, and other
// copies that are pinned or shown are left out too, so a set of duplicates may contribute nothing.
std::vector<std::uint64_t> BrowserStore::find_duplicate_tabs(bool active_space_only) const {
  // Key -> tab ids in visiting order.
  std::map<std::string, std::vector<std::uint64_t>> by_key;
  for (const Space& space : spaces) {
    if (active_space_only && space.id != active_space_id) continue;
    for (std::uint64_t id : space.tab_ids) {
      const TabMeta* record = tab(id);
      if (!record) continue;
      std::string key = normalize_url_for_dedup(record->url);
      if (!key.empty()) by_key[std::move(key)].push_back(id);
    }
  }

  const std::optional<std::uint64_t> active_of_active_space = active_tab_id();
  // Tuples compare from left to right: the active space's active tab wins, then a tab shown in its
  // own space, then a pinned one. Between otherwise equal tabs 104 and 120, ~104 is the greater,
  // so 104 is kept.
  const auto rank = [&](std::uint64_t id) {
    const TabMeta* record = tab(id);
    const Space* own = record ? space(record->space_id) : nullptr;
    const bool shown_in_own = own && (own->active_tab_id == id || own->split_tab_id == id);
    // Greater is kept; a smaller id ranks higher, hence the negation.
    return std::make_tuple(active_of_active_space == id, shown_in_own, record && record->pinned,
                           ~id);
  };

  std::vector<std::uint64_t> result;
  for (const auto& [key, ids] : by_key) {
    if (ids.size() < 2) continue;
    const std::uint64_t keep = *std::max_element(ids.begin(), ids.end(), [&](std::uint64_t a, std::uint64_t b) {
      return rank(a) < rank(b);
    });
    for (std::uint64_t id : ids) {
      if (id == keep || is_pinned(id) || is_shown_in_any_space(id)) continue;
      result.push_back(id);
    }
  }
  // The map yields tabs in order of key, so sorting is what gives ascending ids.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace orbitnest::state
