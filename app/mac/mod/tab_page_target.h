#pragma once

// Which page on the engine's DevTools endpoint is a tab's: the one whose target id the engine
// gave the tab's browser. The commands that read or drive a tab's page over DevTools (the
// screenshot, the agent, the reading list's copy, the site data) find it this way and never by
// anything the page itself could write. UI thread.

#include <cstdint>
#include <string>

#include "platform/base/result.h"

namespace orbitnest::mac {

struct BrowserUi;

// The DevTools target id of the tab's browser in this window; an error naming the tab when it
// has no page in the engine (asleep, not made yet, or closed).
Result<std::string> tab_page_target_id(const BrowserUi& ui, std::uint64_t tab_id);

}  // namespace orbitnest::mac
