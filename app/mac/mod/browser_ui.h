#pragma once

// The state of one browser window, as the window registry holds it. This record grows with the
// window side; what stands here is what finding a window by id, tab or engine browser reads.

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "app/mac/mod/exclusive_cell.h"
#include "app/mac/mod/window_id.h"
#include "core/state/browser_store.h"

namespace orbitnest::cef {
class Browser;
}

namespace orbitnest::mac {

struct BrowserUi {
  // Spaces, tabs, groups, split view and switches of this window.
  state::BrowserStore store;
  // The live engine browser of each tab.
  std::map<std::uint64_t, std::shared_ptr<cef::Browser>> tab_browsers;
  // Tabs whose engine browser was asked for and does not exist yet.
  std::set<std::uint64_t> pending_browser_tabs;
  // Every live engine browser of the window, by the engine's own identifier.
  std::map<std::int32_t, std::shared_ptr<cef::Browser>> browsers_by_engine_id;
  // The browser of the peek overlay, which answers to the peek tab id.
  std::shared_ptr<cef::Browser> peek_browser;

  WindowId window_id = 0;
  // Saves nothing and has its own request context.
  bool is_private = false;
  // Being closed: the window takes no further work.
  bool closing = false;
  bool peek_open = false;

  // Whether the tab belongs to this window: in its model, waiting for its engine browser, or
  // shown by one; the peek id while the peek overlay is open or has a browser.
  bool owns_tab(std::uint64_t tab_id) const;
};

// How the registry and every caller hold a window: shared, and taken for one change at a time.
using BrowserUiCell = ExclusiveCell<BrowserUi>;
using BrowserUiHandle = std::shared_ptr<BrowserUiCell>;

}  // namespace orbitnest::mac
