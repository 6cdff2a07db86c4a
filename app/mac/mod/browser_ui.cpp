#include "app/mac/mod/browser_ui.h"

namespace orbitnest::mac {

bool BrowserUi::owns_tab(std::uint64_t tab_id) const {
  if (store.tab(tab_id) != nullptr || pending_browser_tabs.contains(tab_id) ||
      tab_browsers.contains(tab_id)) {
    return true;
  }
  return tab_id == kPeekTabId && (peek_open || peek_browser != nullptr);
}

}  // namespace orbitnest::mac
