#include "core/state/browser_store.h"

#include <algorithm>

#include "core/newtab/newtab.h"
#include "core/state/clock.h"
#include "core/state/tab_ids.h"
#include "platform/base/text.h"

namespace orbitnest::state {
namespace {

Space default_space(std::uint64_t id, std::string name, std::string icon) {
  Space space;
  space.id = id;
  space.name = std::move(name);
  space.icon_symbol = std::move(icon);
  return space;
}

template <typename Store>
auto* find_space(Store& store, std::uint64_t space_id) {
  auto found = std::find_if(store.spaces.begin(), store.spaces.end(),
                            [&](const Space& space) { return space.id == space_id; });
  return found == store.spaces.end() ? nullptr : &*found;
}

// Tabs are appended as they are made and ids only grow, so the list is in id order and a binary
// search finds a tab among thousands at once; a list put together in another order still finds
// it, by a search from end to end.
template <typename Store>
auto* find_tab(Store& store, std::uint64_t tab_id) {
  auto& tabs = store.tabs;
  std::size_t low = 0;
  std::size_t high = tabs.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (tabs[middle].id < tab_id)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < tabs.size() && tabs[low].id == tab_id)
    return &tabs[low];
  auto found =
      std::find_if(tabs.begin(), tabs.end(), [&](const TabMeta& tab) { return tab.id == tab_id; });
  return found == tabs.end() ? nullptr : &*found;
}

}  // namespace

BrowserStore::BrowserStore()
    : spaces{default_space(1, "Personal", "person.fill"), default_space(2, "Work", "briefcase.fill"),
             default_space(3, "Research", "book.closed.fill")} {}

Space* BrowserStore::space_mut(std::uint64_t space_id) { return find_space(*this, space_id); }
const Space* BrowserStore::space(std::uint64_t space_id) const { return find_space(*this, space_id); }
Space* BrowserStore::active_space() { return space_mut(active_space_id); }
const Space* BrowserStore::active_space() const { return space(active_space_id); }
TabMeta* BrowserStore::tab_mut(std::uint64_t tab_id) { return find_tab(*this, tab_id); }
const TabMeta* BrowserStore::tab(std::uint64_t tab_id) const { return find_tab(*this, tab_id); }

std::optional<std::uint64_t> BrowserStore::active_tab_id() const {
  const Space* space = active_space();
  return space ? space->active_tab_id : std::nullopt;
}

const TabMeta* BrowserStore::active_tab() const {
  auto id = active_tab_id();
  return id ? tab(*id) : nullptr;
}

std::vector<const TabMeta*> BrowserStore::tabs_in_active_space() const {
  std::vector<const TabMeta*> result;
  if (const Space* space = active_space()) {
    for (std::uint64_t id : space->tab_ids)
      if (const TabMeta* record = tab(id)) result.push_back(record);
  }
  return result;
}

bool BrowserStore::is_pinned(std::uint64_t tab_id) const {
  const TabMeta* record = tab(tab_id);
  return record && record->pinned;
}

void BrowserStore::place_tab_id(Space& space, std::uint64_t tab_id, bool pinned) const {
  if (!pinned) {
    space.tab_ids.push_back(tab_id);
    return;
  }
  auto run_end = std::find_if(space.tab_ids.begin(), space.tab_ids.end(),
                              [&](std::uint64_t id) { return !is_pinned(id); });
  space.tab_ids.insert(run_end, tab_id);
}

void BrowserStore::touch_mru(std::uint64_t tab_id) {
  std::erase(mru_tab_ids, tab_id);
  mru_tab_ids.insert(mru_tab_ids.begin(), tab_id);
  if (mru_tab_ids.size() > kMaxMruTabs) mru_tab_ids.resize(kMaxMruTabs);
}

bool BrowserStore::is_shown_in_any_space(std::uint64_t tab_id) const {
  return std::any_of(spaces.begin(), spaces.end(), [&](const Space& space) {
    return space.active_tab_id == tab_id || space.split_tab_id == tab_id;
  });
}

std::uint64_t BrowserStore::create_tab(std::optional<std::uint64_t> space_id, std::string_view url,
                                       bool activate) {
  return create_tab_with_pin(space_id, url, std::nullopt, false, activate);
}

std::uint64_t BrowserStore::create_tab_with_pin(std::optional<std::uint64_t> space_id, std::string_view url,
                                                std::optional<std::string_view> title, bool pinned,
                                                bool activate) {
  const std::uint64_t target = space_id && space(*space_id) ? *space_id : active_space_id;
  const std::uint64_t id = take_global_id();

  TabMeta record;
  record.id = id;
  record.space_id = target;
  record.url = newtab::is_newtab_uri(url) ? std::string(newtab::kNewtabUri) : std::string(url);
  const std::string_view trimmed_title = title ? text::trim(*title) : std::string_view();
  if (!trimmed_title.empty()) {
    record.title = trimmed_title;
  } else if (record.url == newtab::kNewtabUri) {
    record.title = kNewTabTitle;
  } else {
    record.title = record.url;
  }
  record.pinned = pinned;
  record.last_active_ms = now_unix_ms();
  tabs.push_back(std::move(record));

  // The target may not exist when the active space id names no space: the tab then belongs to
  // no space's list, as lookups tolerate.
  if (Space* space = space_mut(target)) {
    place_tab_id(*space, id, pinned);
    if (activate) {
      space->active_tab_id = id;
      active_space_id = target;
      touch_mru(id);
    } else if (!space->active_tab_id) {
      space->active_tab_id = id;
    }
  }
  return id;
}

bool BrowserStore::activate_tab(std::uint64_t tab_id) {
  TabMeta* record = tab_mut(tab_id);
  if (!record) return false;
  record->last_active_ms = now_unix_ms();
  record->sleeping = false;
  active_space_id = record->space_id;
  if (Space* space = space_mut(record->space_id)) space->active_tab_id = tab_id;
  touch_mru(tab_id);
  return true;
}

std::optional<std::uint64_t> BrowserStore::switch_space(std::uint64_t space_id) {
  const Space* target = space(space_id);
  if (!target) return std::nullopt;
  active_space_id = space_id;
  return target->active_tab_id;
}

std::optional<std::uint64_t> BrowserStore::switch_tab_by_index_in_active_space(std::size_t index) {
  const Space* space = active_space();
  if (!space || index >= space->tab_ids.size()) return std::nullopt;
  const std::uint64_t id = space->tab_ids[index];
  activate_tab(id);
  return id;
}

std::optional<std::uint64_t> BrowserStore::next_mru_tab(bool backward) const {
  const Space* space = active_space();
  if (!space) return std::nullopt;
  if (space->tab_ids.size() < 2) return space->active_tab_id;

  std::vector<std::uint64_t> order;
  const auto in_space = [&](std::uint64_t id) {
    return std::find(space->tab_ids.begin(), space->tab_ids.end(), id) != space->tab_ids.end();
  };
  for (std::uint64_t id : mru_tab_ids)
    if (in_space(id)) order.push_back(id);
  for (std::uint64_t id : space->tab_ids)
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);

  if (!space->active_tab_id) return std::nullopt;
  const std::size_t n = order.size();
  auto at = std::find(order.begin(), order.end(), *space->active_tab_id);
  if (at == order.end()) return backward ? order.back() : order[1 % n];
  const std::size_t k = static_cast<std::size_t>(at - order.begin());
  if (backward) return k == 0 ? order.back() : order[k - 1];
  return order[(k + 1) % n];
}

std::optional<std::uint64_t> BrowserStore::close_tab(std::uint64_t tab_id) {
  auto found = std::find_if(tabs.begin(), tabs.end(), [&](const TabMeta& t) { return t.id == tab_id; });
  if (found == tabs.end()) return std::nullopt;
  TabMeta closed = std::move(*found);
  tabs.erase(found);
  std::erase(mru_tab_ids, tab_id);

  if (closed.url != newtab::kNewtabUri && !text::trim(closed.url).empty()) {
    closed_tabs.push_back({closed.url, closed.title, closed.space_id, closed.pinned});
    if (closed_tabs.size() > kMaxClosedTabs) closed_tabs.erase(closed_tabs.begin());
  }

  Space* space = space_mut(closed.space_id);
  if (!space) return std::nullopt;
  auto position = std::find(space->tab_ids.begin(), space->tab_ids.end(), tab_id);
  if (position == space->tab_ids.end()) return space->active_tab_id;
  const std::size_t k = static_cast<std::size_t>(position - space->tab_ids.begin());
  space->tab_ids.erase(position);

  const bool was_split = space->split_tab_id == tab_id;
  const bool was_active = space->active_tab_id == tab_id;
  if (was_split) space->split_tab_id.reset();
  if (was_active) {
    if (space->tab_ids.empty()) {
      space->active_tab_id.reset();
    } else {
      space->active_tab_id = space->tab_ids[std::min(k, space->tab_ids.size() - 1)];
      if (space->active_tab_id == space->split_tab_id) space->split_tab_id.reset();
    }
  }
  if (!was_active && !was_split && space->active_tab_id && space->active_tab_id == space->split_tab_id)
    space->split_tab_id.reset();
  return space->active_tab_id;
}

}  // namespace orbitnest::state
