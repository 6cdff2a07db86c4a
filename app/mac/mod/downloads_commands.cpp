/*
 * Picks the last download row that has a path from the target window, gives the window back, and
 * only then passes the path and its completeness on to be revealed.
 */
#include "app/mac/mod/downloads_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "app/mac/mod/download_updates.h"
#include "app/mac/mod/window_registry.h"

namespace orbitnest::mac {

void open_downloads() {
  std::optional<std::pair<std::string, bool>> target;
  if (BrowserUiHandle handle = ui_rc(); handle && !handle->is_taken()) {
    auto ui = handle->take();
    for (auto row = ui->downloads.rbegin(); row != ui->downloads.rend(); ++row) {
      if (!row->path.empty()) {
        target = std::pair{row->path, row->complete};
        break;
      }
    }
  }
  // The target stays empty with no window, a window already taken, or no row with a path.
  reveal_download_target(target);
}

}  // namespace orbitnest::mac
