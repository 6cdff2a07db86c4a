#pragma once

// Sleeping tabs: a sleeping tab keeps its place, address and title but has no engine browser,
// which gives the engine's memory back for tabs nobody looks at. Tabs go to sleep one at a time
// (the tab context menu), all at once (a command), and by themselves once they have idled for
// the configured number of minutes; a tab wakes when it is shown again. Main thread only.

#include <cstdint>
#include <vector>

namespace orbitnest::mac {

struct BrowserUi;

// Puts the tab to sleep unless it is the active or split-pane tab of a space (or unknown): its
// engine browser is closed and its agent run stopped. Acts on the window holding the tab, else
// the target window.
void sleep_tab_by_id(std::uint64_t tab_id);
// Every tab of the target window that is not pinned, not already asleep and not shown.
void sleep_all_inactive_tabs();
// After a tab activation or space switch: starts the page-monitor checks when they are due
// and puts the target window's idle tabs to sleep.
void sleep_idle_tabs_if_needed();

// The tabs the automatic pass may put to sleep at `now_ms`: idle for the window's configured
// minutes, not pinned, not shown, and neither playing sound nor running an agent (either would
// be cut off).
std::vector<std::uint64_t> automatic_sleep_candidates(const BrowserUi& ui, std::uint64_t now_ms);
// Whether the tab's agent is running or waiting for an approval.
bool tab_agent_busy(const BrowserUi& ui, std::uint64_t tab_id);

}  // namespace orbitnest::mac
