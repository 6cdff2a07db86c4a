// The General and Appearance pages.

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/settings_panel/settings_pages.h"
#include "app/mac/window/chrome_styles.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "core/config/app_config.h"
#include "core/persistence/session_preset_store.h"
#include "core/updater/release_manifest.h"
#include "core/updater/update_state.h"
#include "platform/appkit/controls.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

namespace {

// Builds two settings pages from top to bottom, each returning a y below its last row. Tables of
// titles and numbers pass through value_choices into segmented buttons, where the number is both
// the tag sent on a click and the value compared with the stored setting. Rows for stored lists
// carry their position as the tag, so they must keep the order of the list they come from. The
// general page shifts what follows a list down by 44 per entry and ends with an update card, whose
// wording is worked out from the updater state before its views are made.
struct NamedValue {
  std::string_view title;
  std::int64_t value;
};

// One segment per value, selected when it equals `current`.
std::vector<SettingsChoice> value_choices(std::span<const NamedValue> values,
                                          std::string_view selector, std::int64_t current) {
  // A current value that is not in the table selects nothing: with kSleep and 45 the four segments
  // stay unselected, while 30 selects the third alone.
  std::vector<SettingsChoice> choices;
  for (const NamedValue& v : values)
    choices.push_back({std::string(v.title), Selector(selector), v.value, v.value == current});
  return choices;
}

// The numbers must match the underlying values of the search_engine enum, because the page casts
// the stored setting to an integer before comparing.
constexpr std::array<NamedValue, 5> kSearchEngines = {
    {{"Google", 0}, {"DuckDuckGo", 1}, {"Kagi", 2}, {"Brave", 3}, {"Perplexity", 4}}};
constexpr std::array<NamedValue, 3> kStartup = {
    {{"Restore Session", 0}, {"New Tab", 1}, {"Homepage", 2}}};
// Minutes, with 0 for off, compared directly with tab_sleep_minutes.
constexpr std::array<NamedValue, 4> kSleep = {
    {{"Off", 0}, {"15 min", 15}, {"30 min", 30}, {"60 min", 60}}};
// Hours, so the day options are multiplied out: 3d is 3 x 24 = 72 and 7d is 7 x 24 = 168.
constexpr std::array<NamedValue, 5> kArchive = {
    {{"Off", 0}, {"12h", 12}, {"24h", 24}, {"3d", 72}, {"7d", 168}}};
constexpr std::array<NamedValue, 3> kThemes = {{{"Carbon", 0}, {"Paper", 1}, {"System", 2}}};
constexpr std::array<NamedValue, 6> kZooms = {
    {{"75%", 75}, {"90%", 90}, {"100%", 100}, {"110%", 110}, {"125%", 125}, {"150%", 150}}};
// Compared with sidebar_position, so a single setting chooses both the side of the sidebar and the
// top tab layout.
constexpr std::array<NamedValue, 3> kLayouts = {
    {{"Left Sidebar", 0}, {"Top Tabs (Chrome)", 1}, {"Right Sidebar", 2}}};
constexpr std::array<NamedValue, 3> kWidths = {
    {{"Compact (210px)", 210}, {"Default (240px)", 240}, {"Wide (280px)", 280}}};
constexpr std::array<NamedValue, 3> kReaderSizes = {
    {{"Compact (15px)", 15}, {"Medium (17px)", 17}, {"Large (20px)", 20}}};
// Bounds the length of the general page: presets past the twelfth get no row, though they stay in
// the store.
constexpr std::size_t kMaxPresetCards = 12;

void add_value_row(const PageContext& ctx, std::span<const NamedValue> values,
                   std::string_view selector, std::int64_t current, double y) {
  const auto choices = value_choices(values, selector, current);
  add_segmented_buttons(ctx, choices, y, ctx.width);
}

struct UpdateCardText {
  std::string status;
  // Set while downloading as well as while checking. It dims and disables the check button, so a
  // new check cannot be started from the card during either.
  bool checking = false;
  // "Download Update" (accent) or "Restart to Update" (filled); none without one.
  std::optional<std::string> primary;
  // Has an effect only when primary is set.
  bool primary_filled = false;
};

// Produces wording and flags without touching views, so add_update_card knows whether there is a
// primary button before it sizes the labels. A null state reads the same as Idle.
UpdateCardText update_card_text(const updater::UpdateState* state) {
  UpdateCardText text;
  const std::string host(updater::kBuiltInUpdateHost);
  if (state == nullptr) {
    text.status = "Update channel: " + host + " release feed";
    return text;
  }
  // The lambda is instantiated for each alternative of the variant, and if constexpr drops the
  // branches that would read fields the alternative lacks. The decay strips the const reference
  // from the type of s; without it none of the type tests would hold.
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, updater::UpdateState::Idle>) {
          text.status = "Update channel: " + host + " release feed";
        } else if constexpr (std::is_same_v<S, updater::UpdateState::Checking>) {
          text.status = "Checking " + host + " for updates...";
          text.checking = true;
        } else if constexpr (std::is_same_v<S, updater::UpdateState::UpToDate>) {
          text.status = "orbitnest is up to date.";
        } else if constexpr (std::is_same_v<S, updater::UpdateState::Available>) {
          // The size is divided by 1024 x 1024 and shown to one decimal, so 52428800 bytes read as
          // 50.0 MB.
          text.status = fmt::format("Update v{} available ({:.1f} MB)", s.manifest.version,
                                    static_cast<double>(s.manifest.size_bytes) / 1048576.0);
          text.primary = "Download Update";
        } else if constexpr (std::is_same_v<S, updater::UpdateState::Downloading>) {
          text.status = fmt::format("Downloading v{} ({}%)", s.version, s.percent);
          text.checking = true;
        } else if constexpr (std::is_same_v<S, updater::UpdateState::ReadyToInstall>) {
          text.status = fmt::format("v{} verified and ready to install.", s.version);
          text.primary = "Restart to Update";
          text.primary_filled = true;
        } else {
          // Takes whatever alternative is left and needs it to have a message. A new state without
          // that field stops the build here; one with it would be shown as a failed check until it
          // gets its own branch.
          text.status = "Update check failed: " + s.message;
        }
      },
      state->value);
  return text;
}

void add_update_card(const PageContext& ctx, const updater::UpdateState* state, double y) {
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;
  const UpdateCardText text = update_card_text(state);
  auto card = window::ObFlippedView::create({24, y, r, 48});
  theme::style_layer(*card, theme::Fill{p.bg_field, 1.0}, theme::Border{p.border, 1.0, 1.0}, 7);
  // The text gets the width left of the buttons, but at least 120. At r = 600 that is 324 with a
  // primary button, so text from x 12 ends at 336, 8 short of the button at 344. Without one it is
  // 464, ending at 476, before the check button at 492.
  const double s = std::max(text.primary ? r - 276 : r - 136, 120.0);
  auto title = window::make_label({12, 7, s, 16}, fmt::format("orbitnest v{}", updater::kRunningVersion),
                                  p.text_primary, false, 12.5);
  title->font = NSFont::system_font(12.5, NSFontWeight::medium);
  window::make_single_line(*title);
  auto status = window::make_label({12, 24, s, 15}, text.status, p.text_secondary, false, 10.5);
  status->font = NSFont::monospaced_system_font(10.5, NSFontWeight::regular);
  // A failure message can be long, and the card has height for one status line: 24 + 15 = 39 of
  // its 48.
  window::make_single_line(*status);
  card->add_subview(title);
  card->add_subview(status);
  auto check = window::make_hover_button(
      {r - 108, 9, 98, 30}, text.checking ? "Checking..." : "Check Now", ctx.target,
      Selector("checkForUpdatesAction:"), 0, text.checking ? p.text_secondary : p.text_primary,
      11.5);
  check->enabled = !text.checking;
  window::restyle(*check, plain_button_style(p));
  card->add_subview(check);
  if (text.primary) {
    // Download and restart send the same action with the same tag, so the handler has to tell them
    // apart by the updater state.
    auto primary = window::make_hover_button({r - 256, 9, 140, 30}, *text.primary, ctx.target,
                                             Selector("updateToolbarAction:"), 0,
                                             text.primary_filled ? p.text_on_accent : p.accent,
                                             11.5);
    if (text.primary_filled) {
      const theme::Fill fill{p.accent_fill, 1.0};
      primary->apply_style(window::HoverStyle{fill, fill, std::nullopt, std::nullopt, 7});
    } else {
      primary->apply_style(accent_button_style(p));
    }
    card->add_subview(primary);
  }
  ctx.page.add_subview(card);
}

}  // namespace

// Needs a non-null config; the presets and the update state may be null. Positions after the
// engine list are relative to y, and later to z, v and u, so a longer list pushes down what
// follows. With two custom engines and no presets, y is 196, z 732, v 762 and u 862, and the
// result is 970.
double build_general_tab(const PageContext& ctx, const SettingsPageInputs& in,
                         BrowserSettingsView& view) {
  const config::AppConfig& config = *in.config;
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;

  add_section_heading(ctx, "Default Search Engine", 20);
  add_value_row(ctx, kSearchEngines, "selectSearchEngineAction:",
                static_cast<std::int64_t>(config.search_engine), 44);

  add_section_heading(ctx, "Custom Search Engines (@shortcut)", 86);
  double y = 108;
  for (std::size_t i = 0; i < config.custom_search_engines.size(); ++i) {
    const config::CustomSearchEngine& engine = config.custom_search_engines[i];
    // The delete action learns nothing about the row but this index into the config's list, so
    // sorting or filtering the rows would need it mapped back.
    const std::array<SettingsChoice, 1> remove = {
        {{"Delete", "deleteCustomSearchEngineAction:", static_cast<std::int64_t>(i), false}}};
    add_list_card_row(ctx, fmt::format("{}  -  {}", engine.keyword, engine.name),
                      engine.url_template, remove, y, r);
    y += 44;
  }
  // Makes the row end level with the full-width rows, at r + 24. At r = 600 the field is 250 wide
  // and the button spans 526 to 624. The floor of 120 takes over below r = 470.
  const double template_width = std::max(r - 350, 120.0);
  place_input(ctx, view.engine_keyword, 24, y, 96);
  place_input(ctx, view.engine_name, 128, y, 132);
  place_input(ctx, view.engine_url_template, 268, y, template_width);
  add_free_button(ctx, {template_width + 276, y, 98, 32}, "Add Engine",
                  "addCustomSearchEngineAction:", 0, true, 11.5);

  add_section_heading(ctx, "Startup & Homepage", y + 46);
  add_value_row(ctx, kStartup, "selectStartupBehaviorAction:",
                static_cast<std::int64_t>(config.startup_behavior), y + 70);
  add_muted_label(ctx.page, p.text_secondary, "Homepage URL", y + 110, r);
  // The same reckoning as for the template field: at r = 600 the field is 462 wide and ends at
  // 486, and the button runs from 496 to 624.
  const double homepage_width = std::max(r - 138, 180.0);
  place_input(ctx, view.homepage, 24, y + 130, homepage_width);
  add_free_button(ctx, {homepage_width + 34, y + 130, 128, 32}, "Save General",
                  "saveBrowserSettingsAction:", 0, true, 12);

  add_section_heading(ctx, "Address Bar Suggestions", y + 176);
  // The three suggestion toggles share one action; the tag tells bookmarks (0), history (1) and
  // open tabs (2) apart.
  add_toggle_row(ctx, "Suggest Bookmarks when typing in address bar",
                 config.omnibar_suggest_bookmarks, "toggleOmnibarSuggestAction:", 0, y + 200, r);
  add_toggle_row(ctx, "Suggest History entries when typing in address bar",
                 config.omnibar_suggest_history, "toggleOmnibarSuggestAction:", 1, y + 240, r);
  add_toggle_row(ctx, "Suggest Open Tabs to switch quickly", config.omnibar_suggest_tabs,
                 "toggleOmnibarSuggestAction:", 2, y + 280, r);

  add_section_heading(ctx, "Memory Saver (Auto-Sleep Inactive Tabs)", y + 326);
  add_value_row(ctx, kSleep, "selectTabSleepMinutesAction:", config.tab_sleep_minutes, y + 350);
  add_section_heading(ctx, "Auto-Archive Inactive Tabs", y + 396);
  add_value_row(ctx, kArchive, "selectAutoArchiveHoursAction:", config.auto_archive_hours,
                y + 420);

  add_section_heading(ctx, "Saved Session Presets", y + 466);
  const std::array<SettingsChoice, 1> save_preset = {
      {{"Save Preset", "saveSessionPresetAction:", 0, true}}};
  add_list_card_row(ctx, "Save Current Space as Session Preset",
                    "Snapshot open tabs, pinned flags, and Split View for 1-click reopen.",
                    save_preset, y + 490, r);
  double z = y + 536;
  // The next section's position when there are no presets, with 30 for the one-line note. The
  // branch that lists presets overwrites it.
  double v = z + 30;
  // A store that is not loaded counts as empty, so both cases show the same note.
  const std::size_t preset_count =
      in.presets ? std::min(in.presets->entries.size(), kMaxPresetCards) : 0;
  if (preset_count == 0) {
    add_muted_label(ctx.page, p.text_secondary, "No saved session presets yet.", z, r);
  } else {
    for (std::size_t j = 0; j < preset_count; ++j) {
      const persistence::SessionPreset& preset = in.presets->entries[j];
      const auto tag = static_cast<std::int64_t>(j);
      // The last field marks the current value in segmented rows, but here it is a constant that
      // sets Open apart from Delete.
      const std::array<SettingsChoice, 2> buttons = {
          {{"Open", "openSessionPresetByIndexAction:", tag, true},
           {"Delete", "deleteSessionPresetByIndexAction:", tag, false}}};
      add_list_card_row(ctx, preset.name,
                        fmt::format("{} tabs{}", preset.tabs.size(),
                                    preset.split_tab_index ? " | Split View" : ""),
                        buttons, z + 44 * static_cast<double>(j), r);
    }
    // Uses the capped count, not the size of the store, so there is no gap for presets without a
    // row; three rows give z + 132.
    v = z + 44 * static_cast<double>(preset_count);
  }

  add_section_heading(ctx, "Default Web Browser", v);
  const std::array<SettingsChoice, 1> set_default = {
      {{"Set Default", "setDefaultBrowserAction:", 0, true}}};
  add_list_card_row(ctx, "Set orbitnest as Default Browser",
                    "Register orbitnest for HTTP/HTTPS links and HTML files on macOS.",
                    set_default, v + 24, r);
  add_section_heading(ctx, "Software Updates", v + 76);
  const double u = v + 100;
  add_update_card(ctx, in.update_state, u);
  add_toggle_row(ctx, "Automatically check for updates in background", config.auto_check_updates,
                 "toggleAutoCheckUpdatesAction:", 0, u + 56, r);
  return u + 108;
}

// Nothing on this page varies in length, so the positions are constants: a control sits 24 below
// its heading, and a section with one row takes 70. Inserting a row means raising each later
// number and the returned 488.
double build_appearance_tab(const PageContext& ctx, const SettingsPageInputs& in) {
  const config::AppConfig& config = *in.config;
  const double r = ctx.width;
  add_section_heading(ctx, "Theme", 20);
  // Selects by the mode stored in the config, not by in.theme_mode, which is passed separately.
  add_value_row(ctx, kThemes, "selectThemeModeAction:",
                static_cast<std::int64_t>(config.theme_mode), 44);
  add_section_heading(ctx, "Default Page Zoom", 90);
  add_value_row(ctx, kZooms, "selectDefaultZoomAction:", config.default_zoom_percent, 114);
  add_section_heading(ctx, "Sidebar & Tab Bar Layout", 160);
  add_value_row(ctx, kLayouts, "selectSidebarPositionAction:",
                static_cast<std::int64_t>(config.sidebar_position), 184);
  add_section_heading(ctx, "Sidebar Width", 230);
  add_value_row(ctx, kWidths, "selectSidebarWidthAction:", config.sidebar_width_px, 254);
  add_section_heading(ctx, "Interface Chrome", 300);
  add_toggle_row(ctx, "Show Full URL in Address Bar (when Off, shows clean domain until focused)",
                 config.show_full_url, "toggleShowFullUrlAction:", 0, 324, r);
  // This state comes from the page inputs, while the other rows of the page read the config.
  add_toggle_row(ctx, "Show Bookmarks Bar below toolbar", in.bookmarks_bar_open,
                 "toggleBookmarksBarAction:", 0, 364, r);
  add_section_heading(ctx, "Reader Mode Font Size", 410);
  add_value_row(ctx, kReaderSizes, "selectReaderFontSizeAction:", config.reader_font_size, 434);
  return 488;
}

}  // namespace orbitnest::mac::settings_panel
