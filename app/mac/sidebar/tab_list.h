#pragma once

// The rows of the sidebar's tab list: pinned tabs, then each group of the active space with its
// header and (unless collapsed) its members, then the other tabs. Built and dropped within one
// refresh.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/state/browser_store.h"

namespace orbitnest::mac::sidebar {

inline constexpr double kGroupHeaderPitch = 31;
inline constexpr double kTabRowPitch = 37;
inline constexpr double kTabRowHeight = 34;
inline constexpr double kGroupedTabIndent = 10;

struct TabListRow {
  enum class Kind { Tab, GroupedTab, GroupHeader };
  Kind kind = Kind::Tab;
  // Tab rows: the tab and its index in the space's tab order.
  const state::TabMeta* tab = nullptr;
  std::size_t index = 0;
  // Group headers and grouped tabs: the group; a header also counts its members.
  const state::TabGroup* group = nullptr;
  std::size_t member_count = 0;
};

// `tabs` are the active space's tabs in display order; `space` is the active space (none when
// the window has no space of that id: then only the tab rows).
std::vector<TabListRow> tab_list_rows(std::span<const state::TabMeta* const> tabs,
                                      const state::Space* space);
// 8 pt of margin, 31 per header and 37 per tab row.
double tab_list_height(std::span<const TabListRow> rows);

}  // namespace orbitnest::mac::sidebar
