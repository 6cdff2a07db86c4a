/*
 * Delivers a settings action's message to a browser window and reads the list row a control stands
 * for from its tag.
 */
#include "app/mac/mod/settings_notice.h"

#include <cstdint>

#include "app/mac/mod/window_registry.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::mac {

void show_settings_notice(const BrowserUiHandle& handle, std::string text) {
  if (!handle)
    return;
  auto ui = handle->take();
  ui->settings_status = std::move(text);
  ui->refresh_all();
}

void show_settings_notice(std::string text) {
  show_settings_notice(ui_rc(), std::move(text));
}

std::optional<std::size_t> settings_row_index(const appkit::NSObject* sender) {
  const std::int64_t tag = appkit::tag_of(sender).value_or(0);
  // Negatives are rejected before the cast, which would turn -1 into a huge index.
  if (tag < 0)
    return std::nullopt;
  return static_cast<std::size_t>(tag);
}

}  // namespace orbitnest::mac
