#pragma once

// The settings window of a browser window: a titled window with the category list on the left
// and the page of the chosen category. Built once per window; redrawn by the window's refresh
// while it is visible. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "core/config/enums.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::config {
struct AppConfig;
}
namespace orbitnest::cdp {
struct SiteStorageSnapshot;
}
namespace orbitnest::workflows {
struct WorkflowEntry;
}
namespace orbitnest::power {
struct BoostStore;
}
namespace orbitnest::vault {
struct VaultStore;
}
namespace orbitnest::monitor {
struct PageMonitorStore;
}
namespace orbitnest::persistence {
struct SessionPresetStore;
}
namespace orbitnest::updater {
struct UpdateState;
}
namespace orbitnest::mac {
class ObActionTarget;
class ObSettingsWindowDelegate;
}  // namespace orbitnest::mac

namespace orbitnest::mac::settings_panel {

// The page inputs, read-only; a store not loaded is null.
struct SettingsPageInputs {
  const config::AppConfig* config = nullptr;
  theme::ThemeMode theme_mode = theme::ThemeMode::Dark;
  std::uint8_t category = 0;
  config::ProviderKind provider = config::ProviderKind::Ollama;
  std::array<bool, 4> clear_data_flags{true, true, false, false};
  bool shield_enabled = true;
  bool bookmarks_bar_open = false;
  const std::optional<std::string>* settings_status = nullptr;
  std::span<const workflows::WorkflowEntry> workflows;
  const power::BoostStore* boosts = nullptr;
  const vault::VaultStore* vault = nullptr;
  const monitor::PageMonitorStore* monitors = nullptr;
  const persistence::SessionPresetStore* presets = nullptr;
  const std::optional<cdp::SiteStorageSnapshot>* site_storage = nullptr;
  bool site_data_loading = false;
  // The active tab's address when it may be recorded, else empty.
  std::string_view trackable_url;
  const updater::UpdateState* update_state = nullptr;
};

class BrowserSettingsView {
 public:
  BrowserSettingsView(const appkit::Ref<ObActionTarget>& target,
                      const appkit::Ref<ObSettingsWindowDelegate>& window_delegate,
                      const theme::Palette& palette);

  // Restyles, lays out and rebuilds the page.
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const SettingsPageInputs& inputs);
  void sync_inputs(const config::AppConfig& config, config::ProviderKind provider);
  // The whole text of the custom rules editor.
  std::string custom_rules_text() const;

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
};

}  // namespace orbitnest::mac::settings_panel
