/*
 * Flattens a space's tabs into display rows in three passes over the same span: pinned, grouped,
 * then the rest. Rows point into the caller's tabs and groups, so those must outlive them. With A
 * pinned, B and D in a collapsed group and C loose, the rows are A, a header counting 2, and C,
 * giving a height of 8 + 37 + 31 + 37 = 113.
 */
#include "app/mac/sidebar/tab_list.h"

#include <algorithm>

namespace orbitnest::mac::sidebar {

std::vector<TabListRow> tab_list_rows(std::span<const state::TabMeta* const> tabs,
                                      const state::Space* space) {
  std::vector<TabListRow> rows;
  for (std::size_t k = 0; k < tabs.size(); ++k) {
    if (tabs[k]->pinned) rows.push_back({TabListRow::Kind::Tab, tabs[k], k});
  }
  const auto in_group = [&](const state::TabMeta& tab, std::uint64_t group_id) {
    return !tab.pinned && tab.group_id == group_id;
  };
  if (space != nullptr) {
    for (const state::TabGroup& group : space->tab_groups) {
      // The header will land at this index, but its count is known only after the scan, which
      // includes collapsed members.
      const std::size_t header = rows.size();
      std::size_t members = 0;
      for (std::size_t k = 0; k < tabs.size(); ++k) {
        if (!in_group(*tabs[k], group.id)) continue;
        if (members++ == 0) rows.push_back({TabListRow::Kind::GroupHeader, nullptr, 0, &group});
        if (!group.collapsed) rows.push_back({TabListRow::Kind::GroupedTab, tabs[k], k, &group});
      }
      if (members > 0) rows[header].member_count = members;
    }
  }
  // A tab whose group is missing from the space falls through to the loose rows instead of
  // vanishing.
  const auto listed_in_group = [&](const state::TabMeta& tab) {
    if (space == nullptr || !tab.group_id) return false;
    return std::any_of(space->tab_groups.begin(), space->tab_groups.end(),
                       [&](const state::TabGroup& group) { return group.id == *tab.group_id; });
  };
  for (std::size_t k = 0; k < tabs.size(); ++k) {
    if (!tabs[k]->pinned && !listed_in_group(*tabs[k])) {
      rows.push_back({TabListRow::Kind::Tab, tabs[k], k});
    }
  }
  return rows;
}

double tab_list_height(std::span<const TabListRow> rows) {
  double height = 8;
  for (const TabListRow& row : rows) {
    height += row.kind == TabListRow::Kind::GroupHeader ? kGroupHeaderPitch : kTabRowPitch;
  }
  return height;
}

}  // namespace orbitnest::mac::sidebar
