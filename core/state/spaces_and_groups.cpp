// Organising a window's tabs: spaces, tab groups, pins, moving, split view and closing
// several tabs at once.

#include <algorithm>

#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"
#include "platform/base/text.h"

namespace orbitnest::state {
namespace {

// set_split_ratio holds a space's ratio between these two, both ends allowed: 0.1 is stored as
// 0.25 and 0.9 as 0.75.
constexpr double kMinSplitRatio = 0.25;
constexpr double kMaxSplitRatio = 0.75;

std::optional<std::size_t> position_of(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return std::nullopt;
  return static_cast<std::size_t>(found - ids.begin());
}

// A split whose second pane would show the active tab again is no split: closing and moving
// tabs both end it then.
void clear_split_showing_active_tab(Space& space) {
  if (space.active_tab_id && space.active_tab_id == space.split_tab_id) space.split_tab_id.reset();
}

// After `position` was removed: the id now there, else the last one, else none.
std::optional<std::uint64_t> neighbour_after_removal(const std::vector<std::uint64_t>& ids,
                                                     std::size_t position) {
  // The guard must come first, because `ids.size() - 1` would wrap round on an empty list.
  // Removing index 2 of three tabs leaves two, and min(2, 1) picks the new last one; removing
  // index 0 picks the tab that moved up into its place.
  if (ids.empty()) return std::nullopt;
  return ids[std::min(position, ids.size() - 1)];
}

}  // namespace

// At kMaxSpaces nothing is created and the id of the active space comes back, so a returned id
// does not prove that a space was added. Otherwise the new space goes to the end of the list and
// becomes the active one. No tab is opened in it here.
std::uint64_t BrowserStore::create_space(std::string_view name) {
  if (spaces.size() >= kMaxSpaces) return active_space_id;
  Space space;
  space.id = take_global_id();
  const std::string_view trimmed = text::trim(name);
  // The size is read before the space is added, so the fourth space is called "Space 4" by
  // default. Names are not checked against each other; ids tell spaces apart.
  space.name = trimmed.empty() ? "Space " + std::to_string(spaces.size() + 1) : std::string(trimmed);
  space.icon_symbol = "folder.fill";
  spaces.push_back(std::move(space));
  // Read from the stored element, because `space` has been moved from.
  active_space_id = spaces.back().id;
  return active_space_id;
}

// None means nothing changed: the id is unknown or this is the last space, which must stay. On
// success the ids of the tabs that went with the space come back; an empty list therefore still
// means the space was deleted.
std::optional<std::vector<std::uint64_t>> BrowserStore::delete_space(std::uint64_t space_id) {
  if (spaces.size() <= 1) return std::nullopt;
  auto found = std::find_if(spaces.begin(), spaces.end(), [&](const Space& s) { return s.id == space_id; });
  if (found == spaces.end()) return std::nullopt;
  const std::size_t position = static_cast<std::size_t>(found - spaces.begin());
  // The position and the tab ids are taken before the erase, which destroys the space and
  // invalidates `found`.
  std::vector<std::uint64_t> removed = std::move(found->tab_ids);
  spaces.erase(found);
  std::erase_if(mru_tab_ids, [&](std::uint64_t id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); });
  std::erase_if(tabs, [&](const TabMeta& t) { return t.space_id == space_id; });
  // After the erase `position` is the index of the space that followed. Deleting the last of three
  // gives min(2, 1) = 1, the space before it; deleting the first gives index 0, the one that moved
  // up.
  if (active_space_id == space_id) active_space_id = spaces[std::min(position, spaces.size() - 1)].id;
  return removed;
}

// A blank name is refused and the old one stays, unlike create_space, which falls back to a
// default name.
bool BrowserStore::rename_space(std::uint64_t space_id, std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return false;
  Space* space = space_mut(space_id);
  if (!space) return false;
  space->name = trimmed;
  return true;
}

// Each setting is handled on its own, and an absent argument leaves it alone. An accent of 0 or a
// blank icon also changes nothing, so neither can be cleared here, whereas a blank user agent is
// stored as an empty override. The result says whether the space exists, not whether something
// changed.
bool BrowserStore::customize_space(std::uint64_t space_id, std::optional<std::uint32_t> accent_color,
                                   std::optional<std::string_view> icon_symbol, ShieldChoice shield,
                                   std::optional<std::string_view> user_agent) {
  Space* space = space_mut(space_id);
  if (!space) return false;
  if (accent_color && *accent_color != 0) space->accent_color = *accent_color;
  if (icon_symbol && !text::trim(*icon_symbol).empty()) space->icon_symbol = text::trim(*icon_symbol);
  // The stored setting has three states: Clear removes the space's own choice, which is not the
  // same as Off, which stores false.
  switch (shield) {
    case ShieldChoice::Leave: break;
    case ShieldChoice::Clear: space->shield_enabled.reset(); break;
    case ShieldChoice::On: space->shield_enabled = true; break;
    case ShieldChoice::Off: space->shield_enabled = false; break;
  }
  if (user_agent) space->user_agent_override = text::trim(*user_agent);
  return true;
}

std::optional<bool> BrowserStore::toggle_space_isolated(std::uint64_t space_id) {
  Space* space = space_mut(space_id);
  if (!space) return std::nullopt;
  space->isolated = !space->isolated;
  return space->isolated;
}

// The group is created even when no listed tab can join it. Ids that are unknown, pinned or in
// another space are passed over without an error. A tab that was in another group moves to the new
// one, since a tab holds a single group id.
std::optional<std::uint64_t> BrowserStore::create_tab_group(std::uint64_t space_id, std::string_view name,
                                                            std::uint32_t color,
                                                            const std::vector<std::uint64_t>& tab_ids) {
  Space* space = space_mut(space_id);
  if (!space) return std::nullopt;
  TabGroup group;
  group.id = take_global_id();
  const std::string_view trimmed = text::trim(name);
  group.name = trimmed.empty() ? "Group" : std::string(trimmed);
  group.color = color == 0 ? kDefaultGroupColor : color;
  // Stored as a copy, because the loop and the return below still read `group.id`.
  space->tab_groups.push_back(group);
  for (std::uint64_t id : tab_ids) {
    TabMeta* record = tab_mut(id);
    if (record && record->space_id == space_id && !record->pinned) record->group_id = group.id;
  }
  return group.id;
}

// Ungroups the tabs without closing or reordering them. Each tab that named the group drops the
// reference, so none is left pointing to a group that no longer exists.
bool BrowserStore::delete_tab_group(std::uint64_t group_id) {
  bool removed = false;
  for (Space& space : spaces)
    removed |= std::erase_if(space.tab_groups, [&](const TabGroup& g) { return g.id == group_id; }) > 0;
  if (!removed) return false;
  for (TabMeta& record : tabs)
    if (record.group_id == group_id) record.group_id.reset();
  return true;
}

namespace {

// The pointer leads into the vectors themselves, so it holds only until a space or a group is
// added or removed.
TabGroup* find_group(std::vector<Space>& spaces, std::uint64_t group_id) {
  for (Space& space : spaces)
    for (TabGroup& group : space.tab_groups)
      if (group.id == group_id) return &group;
  return nullptr;
}

}  // namespace

bool BrowserStore::rename_tab_group(std::uint64_t group_id, std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return false;
  TabGroup* group = find_group(spaces, group_id);
  if (!group) return false;
  group->name = trimmed;
  return true;
}

std::optional<bool> BrowserStore::toggle_tab_group_collapsed(std::uint64_t group_id) {
  TabGroup* group = find_group(spaces, group_id);
  if (!group) return std::nullopt;
  group->collapsed = !group->collapsed;
  return group->collapsed;
}

// Keeps two rules: a pinned tab joins no group, and a tab joins only a group of its own space.
// Passing no group takes the tab out of its group, which succeeds for any known tab, even one that
// had none.
bool BrowserStore::assign_tab_to_group(std::uint64_t tab_id, std::optional<std::uint64_t> group_id) {
  TabMeta* record = tab_mut(tab_id);
  if (!record) return false;
  if (!group_id) {
    record->group_id.reset();
    return true;
  }
  if (record->pinned) return false;
  // `this->` is needed because the local variable hides the member function of the same name, even
  // within its own initialiser.
  const Space* space = this->space(record->space_id);
  if (!space) return false;
  const bool in_space = std::any_of(space->tab_groups.begin(), space->tab_groups.end(),
                                    [&](const TabGroup& g) { return g.id == *group_id; });
  if (!in_space) return false;
  record->group_id = group_id;
  return true;
}

// Pinning also takes the tab out of its group, which keeps the rule that assign_tab_to_group
// enforces from the other side. Unpinning does not bring the group back. The result is the new
// state, or none for an unknown tab.
std::optional<bool> BrowserStore::toggle_pin_tab(std::uint64_t tab_id) {
  TabMeta* record = tab_mut(tab_id);
  if (!record) return std::nullopt;
  record->pinned = !record->pinned;
  if (record->pinned) record->group_id.reset();
  const bool pinned = record->pinned;
  if (Space* space = space_mut(record->space_id)) {
    // Puts pinned tabs first and keeps the order within both parts. Pinning C in [A pinned, B, C]
    // gives [A, C, B]; unpinning A after that gives [C, A, B].
    std::stable_partition(space->tab_ids.begin(), space->tab_ids.end(),
                          [&](std::uint64_t id) { return is_pinned(id); });
  }
  return pinned;
}

// `target` is the index the tab should have after the move, limited so that pinned tabs stay ahead
// of the others. With five tabs, two of them pinned, an unpinned tab sent to 0 lands at 2 and a
// pinned tab sent to 4 lands at 1. False also covers a tab that already is where the limit puts
// it.
bool BrowserStore::move_tab_in_active_space(std::uint64_t tab_id, std::size_t target) {
  const TabMeta* record = tab(tab_id);
  Space* space = active_space();
  if (!record || !space) return false;
  auto current = position_of(space->tab_ids, tab_id);
  if (!current) return false;
  const std::size_t pinned_count = static_cast<std::size_t>(
      std::count_if(space->tab_ids.begin(), space->tab_ids.end(), [&](std::uint64_t id) { return is_pinned(id); }));
  const std::size_t count = space->tab_ids.size();
  std::size_t limited = target;
  if (record->pinned) {
    limited = std::min(target, pinned_count == 0 ? 0 : pinned_count - 1);
  } else {
    // The tab was found, so `count` is at least 1 and `count - 1` cannot wrap. The inner min keeps
    // the lower bound from passing the upper one, which std::clamp requires.
    limited = std::clamp(target, std::min(pinned_count, count - 1), count - 1);
  }
  if (limited == *current) return false;
  // Erasing first makes `limited` the final index without any correction: moving A to 2 in [A, B,
  // C, D] goes through [B, C, D] to [B, C, A, D]. The largest value, `count - 1`, is then the end
  // of the shortened list.
  space->tab_ids.erase(space->tab_ids.begin() + static_cast<std::ptrdiff_t>(*current));
  space->tab_ids.insert(space->tab_ids.begin() + static_cast<std::ptrdiff_t>(limited), tab_id);
  return true;
}

// The sum is signed so that a step up from index 0 gives -1 and is held at 0 instead of wrapping.
// Steps past the other end are limited by move_tab_in_active_space, which returns false if the tab
// stays put.
bool BrowserStore::move_tab_relative(std::uint64_t tab_id, std::int64_t offset) {
  const Space* space = active_space();
  if (!space) return false;
  auto current = position_of(space->tab_ids, tab_id);
  if (!current) return false;
  const std::int64_t target = static_cast<std::int64_t>(*current) + offset;
  return move_tab_in_active_space(tab_id, target < 0 ? 0 : static_cast<std::size_t>(target));
}

// The old space is repaired before the tab enters the new one. The new space shows the tab only if
// it had no active tab, and the window's active space does not change.
bool BrowserStore::move_tab_to_space(std::uint64_t tab_id, std::uint64_t space_id) {
  TabMeta* record = tab_mut(tab_id);
  if (!record || record->space_id == space_id || !space(space_id)) return false;
  if (Space* old_space = space_mut(record->space_id)) {
    if (auto position = position_of(old_space->tab_ids, tab_id)) {
      old_space->tab_ids.erase(old_space->tab_ids.begin() + static_cast<std::ptrdiff_t>(*position));
      if (old_space->split_tab_id == tab_id) old_space->split_tab_id.reset();
      if (old_space->active_tab_id == tab_id)
        old_space->active_tab_id = neighbour_after_removal(old_space->tab_ids, *position);
      // The neighbour just made active may be the tab in the second pane. With [A, B], A active
      // and B in the split, moving A away makes B active, so the split has to end.
      clear_split_showing_active_tab(*old_space);
    }
  }
  record->space_id = space_id;
  // A group belongs to one space, so membership cannot go along with the tab.
  record->group_id.reset();
  const bool pinned = record->pinned;
  Space* new_space = space_mut(space_id);
  place_tab_id(*new_space, tab_id, pinned);
  if (!new_space->active_tab_id) new_space->active_tab_id = tab_id;
  clear_split_showing_active_tab(*new_space);
  return true;
}

// Switches the window to the tab's space before the remaining checks, so that switch stands even
// when the tab is already the active one and the result is false.
bool BrowserStore::open_split_view(std::uint64_t tab_id) {
  const TabMeta* record = tab(tab_id);
  if (!record) return false;
  active_space_id = record->space_id;
  Space* space = active_space();
  if (!space || space->active_tab_id == tab_id || !position_of(space->tab_ids, tab_id)) return false;
  space->split_tab_id = tab_id;
  return true;
}

// Returns the new state: false when a split was ended, true when one was opened with the first tab
// in list order that is not active. None means there was no other tab to show.
std::optional<bool> BrowserStore::toggle_split_view() {
  Space* space = active_space();
  if (!space) return std::nullopt;
  if (space->split_tab_id) {
    space->split_tab_id.reset();
    return false;
  }
  for (std::uint64_t id : space->tab_ids) {
    if (id != space->active_tab_id) {
      space->split_tab_id = id;
      return true;
    }
  }
  return std::nullopt;
}

// Both panes must be filled, since swapping with an empty one would leave the space without an
// active tab.
bool BrowserStore::swap_split_panes() {
  Space* space = active_space();
  if (!space || !space->active_tab_id || !space->split_tab_id) return false;
  std::swap(space->active_tab_id, space->split_tab_id);
  return true;
}

void BrowserStore::set_split_ratio(double ratio) {
  if (Space* space = active_space()) space->split_ratio = std::clamp(ratio, kMinSplitRatio, kMaxSplitRatio);
}

// Pinned tabs survive along with the kept one. The ids are gathered before the first close, so the
// loop does not depend on what close_tab does to the space's list. The same list is returned.
std::vector<std::uint64_t> BrowserStore::close_other_tabs_in_active_space(std::uint64_t keep_tab_id) {
  const Space* space = active_space();
  if (!space || !position_of(space->tab_ids, keep_tab_id)) return {};
  std::vector<std::uint64_t> closing;
  for (std::uint64_t id : space->tab_ids)
    if (id != keep_tab_id && !is_pinned(id)) closing.push_back(id);
  // Done before closing, so the closing loop starts with the kept tab as the active one.
  activate_tab(keep_tab_id);
  for (std::uint64_t id : closing) close_tab(id);
  return closing;
}

// "Below" means later in the space's list. The given tab itself and pinned tabs after it stay
// open.
std::vector<std::uint64_t> BrowserStore::close_tabs_below_in_active_space(std::uint64_t tab_id) {
  const Space* space = active_space();
  if (!space) return {};
  auto position = position_of(space->tab_ids, tab_id);
  if (!position) return {};
  std::vector<std::uint64_t> closing;
  for (std::size_t i = *position + 1; i < space->tab_ids.size(); ++i)
    if (!is_pinned(space->tab_ids[i])) closing.push_back(space->tab_ids[i]);
  for (std::uint64_t id : closing) close_tab(id);
  return closing;
}

}  // namespace orbitnest::state
