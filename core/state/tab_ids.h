#pragma once

#include <atomic>
#include <cstdint>

namespace orbitnest::state {

// The one process-wide source of tab, space and tab-group ids, shared by every window so that
// ids are unique within the process and never reused. The default spaces 1, 2 and 3 take
// nothing from it.
extern std::atomic<std::uint64_t> NEXT_GLOBAL_TAB_ID;

inline constexpr std::uint64_t kFirstGlobalId = 100;
// Native popup windows take ids from here upward; ids of tabs, spaces and groups stay below.
inline constexpr std::uint64_t kPopupIdBase = std::uint64_t{1} << 60;

// The next id (fetch-and-add of 1).
std::uint64_t take_global_id();
// Makes the next id at least `at_least`; never lowers the counter.
void raise_global_id_at_least(std::uint64_t at_least);

}  // namespace orbitnest::state
