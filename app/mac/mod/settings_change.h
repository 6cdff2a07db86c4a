#pragma once

// The one road every settings action takes: change the target window's copy of the settings,
// save it, leave a notice for the settings window, then copy the settings into every open window
// (or redraw only the acting window). Refused input saves nothing and says why. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/mac/settings_panel/browser_settings_view.h"

namespace orbitnest::mac {

struct BrowserUi;

enum class SettingsSpread : std::uint8_t {
  // Every open window gets a copy.
  AllWindows,
  // The same, and every new-tab page is loaded again (theme and search engine).
  AllWindowsReloadingNewTab,
  // Only the acting window is redrawn.
  ActingWindowOnly,
};

struct SettingsChange {
  std::optional<std::string> notice;
  SettingsSpread spread = SettingsSpread::AllWindows;
  // A failed save is reported ("Failed to save settings: {}") and the copy is not spread.
  bool report_save_failure = false;
  // After a good save, these inputs show the stored values again; the others keep their text.
  std::optional<settings_panel::SettingsInputGroup> refill;
};

// What an edit answers: a change to save and spread, a refusal with its notice (nothing is
// saved), or nothing at all (no save, no notice, no redraw).
struct SettingsEditResult {
  std::optional<SettingsChange> change;
  std::optional<std::string> refusal;

  static SettingsEditResult none() { return {}; }
  static SettingsEditResult refused(std::string why) { return {std::nullopt, std::move(why)}; }
  static SettingsEditResult changed(SettingsChange change) { return {std::move(change), {}}; }
};

// Runs `edit` on the target window (the active one, else the one with the smallest id) and
// applies its answer. Nothing happens with no window open.
void edit_window_settings(const std::function<SettingsEditResult(BrowserUi&)>& edit);

}  // namespace orbitnest::mac
