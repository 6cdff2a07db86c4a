#include "app/mac/mod/tab_page_target.h"

#include <fmt/format.h>

#include "app/mac/mod/browser_ui.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

Result<std::string> tab_page_target_id(const BrowserUi& ui, std::uint64_t tab_id) {
  std::string target_id;
  if (auto found = ui.tab_browsers.find(tab_id); found != ui.tab_browsers.end() && found->second) {
    if (auto host = found->second->get_host())
      target_id = host->get_dev_tools_target_id();
  }
  if (target_id.empty())
    return Error(fmt::format("No page of tab {} in the engine", tab_id));
  return target_id;
}

}  // namespace orbitnest::mac
