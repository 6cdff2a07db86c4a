#pragma once

// URLs other programs hand to the running browser (links opened from them, later starts of the
// program): they open as new tabs of the target window, the last one in front. Only the tab in
// front loads; the others load when shown, as restored tabs do, so that a program opening a
// long list of links, one launch each, adds tabs without starting a page for every one. In such
// a burst the tab in front starts its page at most once a second. Main thread only; the window
// must be open.

#include <string>
#include <vector>

namespace orbitnest::mac {

void open_handed_urls(const std::vector<std::string>& urls);

// Forgets when a handed tab last started its page, so one test starts where the last one did.
void reset_handed_urls_for_testing();

}  // namespace orbitnest::mac
