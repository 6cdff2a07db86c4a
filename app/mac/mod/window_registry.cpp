#include "app/mac/mod/window_registry.h"

#include "app/mac/mod/ui_statics.h"

namespace orbitnest::mac {
namespace {

// The first open window, not being changed, that `matches`.
template <typename Predicate>
BrowserUiHandle first_window_where(Predicate&& matches) {
  for (const auto& [id, handle] : WINDOWS) {
    auto lease = handle->try_take();
    if (lease && matches(**lease))
      return handle;
  }
  return nullptr;
}

}  // namespace

BrowserUiHandle ui_for_id(WindowId window_id) {
  const auto it = WINDOWS.find(window_id);
  return it == WINDOWS.end() ? nullptr : it->second;
}

BrowserUiHandle ui_rc() {
  if (ACTIVE_WINDOW_ID != 0) {
    if (auto active = ui_for_id(ACTIVE_WINDOW_ID))
      return active;
  }
  const std::unordered_map<WindowId, BrowserUiHandle>::value_type* smallest = nullptr;
  for (const auto& entry : WINDOWS) {
    if (smallest == nullptr || entry.first < smallest->first)
      smallest = &entry;
  }
  if (smallest == nullptr)
    return nullptr;
  ACTIVE_WINDOW_ID = smallest->first;
  return smallest->second;
}

BrowserUiHandle ui_for_tab(std::uint64_t tab_id) {
  return first_window_where([&](const BrowserUi& ui) { return ui.owns_tab(tab_id); });
}

BrowserUiHandle ui_for_ns_window(const appkit::NSWindow* window) {
  if (window == nullptr)
    return nullptr;
  return first_window_where([&](const BrowserUi& ui) { return ui.window.get() == window; });
}

BrowserUiHandle ui_for_cef_browser_id(std::int32_t browser_id) {
  return first_window_where(
      [&](const BrowserUi& ui) { return ui.browsers_by_engine_id.contains(browser_id); });
}

std::vector<WindowId> all_window_ids() {
  std::vector<WindowId> ids;
  ids.reserve(WINDOWS.size());
  for (const auto& entry : WINDOWS)
    ids.push_back(entry.first);
  return ids;
}

void insert_window(WindowId window_id, BrowserUiHandle ui) {
  WINDOWS.insert_or_assign(window_id, std::move(ui));
}

void remove_window(WindowId window_id) {
  WINDOWS.erase(window_id);
}

bool no_windows_open() {
  return WINDOWS.empty();
}

bool other_usable_window_exists(WindowId window_id) {
  for (const auto& [id, handle] : WINDOWS) {
    if (id == window_id)
      continue;
    auto lease = handle->try_take();
    if (lease && !(*lease)->is_private && !(*lease)->closing)
      return true;
  }
  return false;
}

}  // namespace orbitnest::mac
