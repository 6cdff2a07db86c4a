#pragma once

// The settings window of a browser window: a sidebar of eight categories, a header with the
// category's name, a notice banner and the page of the chosen category, rebuilt on every redraw.
// The text inputs and the rules editor are made once and kept for the window's lifetime, so text
// typed but not saved survives redraws, category switches and hiding. The window edits nothing
// itself: every control sends its action, with its argument in the tag, to the browser window's
// action target. Main thread only.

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
namespace orbitnest::appkit {
class NSButton;
class NSImageView;
class NSScrollView;
class NSTextField;
class NSTextView;
}  // namespace orbitnest::appkit
namespace orbitnest::mac {
class ObActionTarget;
class ObSettingsWindowDelegate;
}  // namespace orbitnest::mac
namespace orbitnest::mac::window {
class ObHoverButton;
}

namespace orbitnest::mac::settings_panel {

// One category of the sidebar; its index is the row's tag and the window's category.
struct SettingsCategory {
  std::string_view name;
  std::string_view symbol;
  std::string_view description;
};
inline constexpr std::uint8_t kSettingsCategoryCount = 8;
extern const std::array<SettingsCategory, kSettingsCategoryCount> SETTINGS_CATEGORIES;
inline constexpr std::uint8_t kPrivacyCategory = 2;
inline constexpr std::uint8_t kAiCategory = 5;
inline constexpr std::uint8_t kSiteDataCategory = 7;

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

// A text input of the settings window: the field inside its styled box.
struct SettingsInput {
  appkit::Ref<appkit::NSView> box;
  appkit::Ref<appkit::NSTextField> field;

  std::string text() const;
  void set_text(std::string_view text) const;
};

// The fields a save refills from the stored settings; the others keep what the user typed.
enum class SettingsInputGroup : std::uint8_t {
  // The homepage.
  General,
  // The download folder, user agent and proxy.
  Network,
  // The model, endpoint and API key of the provider being edited, and the system prompt.
  Ai,
};

// One category row of the sidebar.
struct SettingsCategoryRow {
  appkit::Ref<window::ObHoverButton> button;
  appkit::Ref<appkit::NSView> marker;
  appkit::Ref<appkit::NSImageView> symbol;
  appkit::Ref<appkit::NSTextField> name;
};

class BrowserSettingsView {
 public:
  BrowserSettingsView(const appkit::Ref<ObActionTarget>& target,
                      const appkit::Ref<ObSettingsWindowDelegate>& window_delegate,
                      const theme::Palette& palette);
  ~BrowserSettingsView();
  BrowserSettingsView(const BrowserSettingsView&) = delete;
  BrowserSettingsView& operator=(const BrowserSettingsView&) = delete;

  // Restyles, lays out and rebuilds the page. Places the inputs; never writes their text.
  void refresh(const appkit::Ref<ObActionTarget>& target, const theme::Palette& palette,
               const SettingsPageInputs& inputs);
  // Every field that shows a stored value, from `config` (the window opens with these).
  void sync_inputs(const config::AppConfig& config, config::ProviderKind provider);
  // Only the fields of one group.
  void sync_input_group(SettingsInputGroup group, const config::AppConfig& config,
                        config::ProviderKind provider);
  // The whole text of the custom rules editor.
  std::string custom_rules_text() const;
  void set_custom_rules_text(std::string_view text);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSView> sidebar;
  appkit::Ref<appkit::NSView> sidebar_divider;
  appkit::Ref<appkit::NSTextField> sidebar_title;
  std::array<SettingsCategoryRow, kSettingsCategoryCount> category_rows;
  appkit::Ref<appkit::NSView> pane;
  appkit::Ref<appkit::NSView> header;
  appkit::Ref<appkit::NSTextField> header_title;
  appkit::Ref<appkit::NSTextField> header_description;
  appkit::Ref<window::ObHoverButton> done_button;
  appkit::Ref<appkit::NSView> header_divider;
  appkit::Ref<appkit::NSView> notice_banner;
  appkit::Ref<appkit::NSTextField> notice_label;
  appkit::Ref<appkit::NSScrollView> page_scroll;
  appkit::Ref<appkit::NSView> page;

  SettingsInput homepage;
  SettingsInput engine_keyword;
  SettingsInput engine_name;
  SettingsInput engine_url_template;
  SettingsInput download_folder;
  SettingsInput user_agent;
  SettingsInput proxy;
  SettingsInput model;
  SettingsInput endpoint;
  // Secure: shows dots.
  SettingsInput api_key;
  SettingsInput system_prompt;
  SettingsInput boost_name;
  SettingsInput boost_domain;
  SettingsInput boost_css;
  SettingsInput boost_js;
  SettingsInput vault_domain;
  SettingsInput vault_user;
  // Secure: shows dots.
  SettingsInput vault_password;

  // The custom filter-rules editor: a text view in a scroll view styled as an input box.
  appkit::Ref<appkit::NSScrollView> rules_scroll;
  appkit::Ref<appkit::NSTextView> rules_editor;

 private:
  void detach_inputs();
};

}  // namespace orbitnest::mac::settings_panel
