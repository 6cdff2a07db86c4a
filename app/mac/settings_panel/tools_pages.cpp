// The AI & Workflows, Power Tools and Site Data pages.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/mod/action_target.h"
#include "app/mac/settings_panel/settings_pages.h"
#include "app/mac/window/factories.h"
#include "core/cdp/site_storage.h"
#include "core/config/app_config.h"
#include "core/keys/shortcut_label.h"
#include "core/monitor/page_monitor_store.h"
#include "core/power/boost_store.h"
#include "core/vault/vault_store.h"
#include "core/workflows/workflow_store.h"
#include "platform/base/text.h"

namespace orbitnest::mac::settings_panel {

using namespace appkit;

namespace {

// The position of a title is its meaning: the index is compared with the numeric value of
// `in.provider` and sent as the button's tag. Reordering the titles without the provider values
// would select the wrong provider.
constexpr std::array<std::string_view, 6> kProviderTitles = {"OpenAI",     "Claude", "Gemini",
                                                             "OpenRouter", "Ollama", "LM Studio"};
// Each number serves as label, tag and comparison value. If the configured limit is not in this
// list, the row shows no selected button.
constexpr std::array<std::int64_t, 4> kMaxSteps = {5, 10, 12, 25};
// Applies to the cookie cards and the localStorage cards separately, so the Site Data page draws
// at most 80 entry cards.
constexpr std::size_t kMaxSiteDataCards = 40;

// The final return covers a value outside the three enumerators, which a cast could produce; it is
// shown as "Act".
std::string_view mode_title(agent::AgentMode mode) {
  switch (mode) {
    case agent::AgentMode::Act: return "Act";
    case agent::AgentMode::Ask: return "Ask";
    case agent::AgentMode::MultiTab: return "Space";
  }
  return "Act";
}

struct ShortcutText {
  std::string_view key;
  std::string_view description;
};
// Display text only; changing an entry here binds no key. The key strings go through
// `keys::shortcut_label` before they are shown. The page height below the list is a fixed number,
// so a longer table needs that number raised too.
constexpr std::array<ShortcutText, 15> kShortcuts = {{
    {"Cmd+P", "Print Page"},
    {"Cmd+Shift+S", "Save Page as PDF"},
    {"Cmd+Opt+S", "Screenshot Visible Area"},
    {"Cmd+Opt+Shift+S", "Screenshot Full Page"},
    {"Cmd+Shift+E", "Save to Reading List"},
    {"Cmd+Opt+P", "Picture-in-Picture"},
    {"Cmd+Opt+U", "View Page Source"},
    {"Cmd+Shift+R", "Toggle Reader Mode"},
    {"Cmd+Shift+L", "Autofill Login"},
    {"Ctrl+Tab", "MRU Tab Switch"},
    {"Cmd+Shift+\\", "Toggle Split View"},
    {"Cmd+K", "Command Palette"},
    {"Cmd+Shift+K", "Search All Space Tabs"},
    {"Cmd+Shift+N", "Private Window"},
    {"Cmd+,", "Open Settings"},
}};

// A detected change takes precedence over the time of the last check. A `last_checked_ms` of 0
// stands for a page that has not been checked yet.
std::string monitor_state_text(const monitor::PageMonitorEntry& entry) {
  if (entry.changed)
    return "[Changed] " + entry.change_summary;
  if (entry.last_checked_ms != 0)
    return "Unchanged on last check";
  return "Pending first check";
}

// Puts the flags in front of the value so they survive when the one-line subtitle is truncated. A
// cookie "abc" with both flags gives "[HttpOnly,Secure] abc"; without flags it gives just "abc".
std::string cookie_subtitle(const cdp::SiteCookie& cookie) {
  std::vector<std::string_view> flags;
  if (cookie.http_only)
    flags.push_back("HttpOnly");
  if (cookie.secure)
    flags.push_back("Secure");
  std::string out;
  if (!flags.empty()) {
    out = "[";
    for (std::size_t i = 0; i < flags.size(); ++i)
      out += (i ? "," : "") + std::string(flags[i]);
    out += "] ";
  }
  // Cuts the value to its first 48 characters, so a large cookie does not produce a huge label
  // string.
  return out + std::string(text::first_chars(cookie.value, 48));
}

}  // namespace

// The rows down to the "Saved Workflows" heading have fixed positions; only the workflow list
// makes the height vary. Inserting a row means shifting every later `y` constant by hand.
double build_ai_workflows_tab(const PageContext& ctx, const SettingsPageInputs& in,
                              BrowserSettingsView& view) {
  const config::AppConfig& config = *in.config;
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;
  // Leaves room for a 10-point gap and the 144-point save button. With r = 640 the prompt is 486
  // wide and ends at 510, and the button runs from 520 to 664, the row's right edge.
  const double prompt_width = std::max(r - 154, 180.0);

  add_section_heading(ctx, "AI Assistant", 20);
  add_toggle_row(ctx, "Enable in-browser AI Assistant & Page Translate", config.ai_enabled,
                 "toggleAiAction:", 0, 44, r);
  add_toggle_row(ctx, "Include page screenshots (Vision context) when supported",
                 config.vision_enabled, "toggleSettingsVisionAction:", 0, 84, r);

  add_section_heading(ctx, "Provider & Model", 130);
  std::vector<SettingsChoice> providers;
  // The flag is set for the one index equal to the current provider, so this row behaves as a
  // single choice, unlike the safeguards further down.
  for (std::size_t i = 0; i < kProviderTitles.size(); ++i)
    providers.push_back({std::string(kProviderTitles[i]), "selectSettingsProviderAction:",
                         static_cast<std::int64_t>(i),
                         static_cast<std::size_t>(in.provider) == i});
  add_segmented_buttons(ctx, providers, 154, r);
  add_muted_label(ctx.page, p.text_secondary, "Model Name", 194, r);
  place_input(ctx, view.model, 24, 212, r);
  add_muted_label(ctx.page, p.text_secondary, "Base Endpoint URL", 252, r);
  place_input(ctx, view.endpoint, 24, 270, r);
  add_muted_label(ctx.page, p.text_secondary, "API Key", 310, r);
  place_input(ctx, view.api_key, 24, 328, r);

  add_muted_label(ctx.page, p.text_secondary, "Agent Max Steps", 370, r);
  std::vector<SettingsChoice> steps;
  for (std::int64_t n : kMaxSteps)
    steps.push_back({fmt::format("{} Steps", n), "selectAgentMaxStepsAction:", n,
                     n == config.agent_max_steps});
  add_segmented_buttons(ctx, steps, 388, r);
  add_muted_label(ctx.page, p.text_secondary, "Custom System Prompt", 428, r);
  place_input(ctx, view.system_prompt, 24, 446, prompt_width);
  add_free_button(ctx, {prompt_width + 34, 446, 144, 32}, "Save AI Settings", "saveSettingsAiAction:",
                  0, true, 12);

  add_muted_label(ctx.page, p.text_secondary,
                  "Action Safeguards (Require Approval Before Autonomous Execution)", 490, r);
  const config::SafeguardPolicy& guards = config.safeguards;
  // These are four independent switches, so several can be highlighted together. The selector is
  // shared and the tag 0 to 3 alone tells the handler which one was clicked, so the tags must keep
  // their meaning if the buttons are rearranged.
  const std::array<SettingsChoice, 4> safeguards = {
      {{"Payments", "toggleSettingsSafeguardAction:", 0, guards.confirm_payments},
       {"Deletions", "toggleSettingsSafeguardAction:", 1, guards.confirm_deletions},
       {"Messages", "toggleSettingsSafeguardAction:", 2, guards.confirm_messages},
       {"Ambiguous", "toggleSettingsSafeguardAction:", 3, guards.confirm_ambiguous_clicks}}};
  add_segmented_buttons(ctx, safeguards, 508, r);

  add_section_heading(ctx, "Saved Workflows", 552);
  double y = 574;
  for (std::size_t i = 0; i < in.workflows.size(); ++i) {
    const workflows::WorkflowEntry& workflow = in.workflows[i];
    // The tag is the workflow's index in `in.workflows`, so it identifies the right one only as
    // long as the list keeps the order in which it was drawn.
    const std::array<SettingsChoice, 1> remove = {
        {{"Delete", "deleteSettingsWorkflowAction:", static_cast<std::int64_t>(i), false}}};
    add_list_card_row(ctx, fmt::format("{} ({})", workflow.name, mode_title(workflow.mode)),
                      workflow.prompt, remove, y, r);
    // A step of 44 is the 38-point card plus a 6-point gap. Two workflows sit at 574 and 618,
    // leaving `y` at 662 and a page height of 692; with none the height is 604.
    y += 44;
  }
  return y + 30;
}

// Three lists of varying length push the content down, so each section starts at an offset
// computed from the one before: `a` for the vault, `m` for the monitors and `k` for the shortcuts.
// A change in one section's height must go into the offset that follows it.
double build_power_tools_tab(const PageContext& ctx, const SettingsPageInputs& in,
                             BrowserSettingsView& view) {
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;
  // With r = 640, `e` is 315, giving two inputs at 24 and 349 with a 10-point gap. `j_width` is
  // 518, so "Add Boost" starts at 552, and `f` is 394, so the two vault buttons start at 426 and
  // 536. All three rows then end at 664.
  const double e = (r - 10) / 2;
  const double j_width = std::max(r - 122, 160.0);
  const double f = std::max(r - 246, 120.0);

  add_section_heading(ctx, "Userscripts & CSS Boosts (Auto-Injected per Domain)", 20);
  place_input(ctx, view.boost_name, 24, 44, e);
  place_input(ctx, view.boost_domain, e + 34, 44, e);
  place_input(ctx, view.boost_css, 24, 82, r);
  place_input(ctx, view.boost_js, 24, 120, j_width);
  add_free_button(ctx, {j_width + 34, 120, 112, 32}, "Add Boost", "addBoostAction:", 0, true, 12);
  // The start of the vault section when there are no boosts, 20 points below the script input's
  // bottom edge at 152. A missing store and an empty one are treated alike.
  double a = 172;
  if (in.boosts != nullptr && !in.boosts->entries.empty()) {
    for (std::size_t i = 0; i < in.boosts->entries.size(); ++i) {
      const power::BoostEntry& boost = in.boosts->entries[i];
      const auto tag = static_cast<std::int64_t>(i);
      // `enabled` drives both the title and the accent style, so the button shows the present
      // state and a click asks for the other one.
      const std::array<SettingsChoice, 2> buttons = {
          {{boost.enabled ? "Enabled" : "Disabled", "toggleBoostAction:", tag, boost.enabled},
           {"Delete", "deleteBoostAction:", tag, false}}};
      add_list_card_row(ctx, boost.name,
                        fmt::format("{} | CSS: {} chars | JS: {} chars", boost.domain_pattern,
                                    boost.css.size(), boost.js.size()),
                        buttons, 162 + 44 * static_cast<double>(i), r);
    }
    // The cards start at 162, so two boosts put the vault heading at 162 + 88 + 10 = 260.
    a = 162 + 44 * static_cast<double>(in.boosts->entries.size()) + 10;
  }

  add_section_heading(ctx,
                      fmt::format("Encrypted Local Password Vault ({} to Autofill)",
                                  keys::shortcut_label("Cmd+Shift+L")),
                      a);
  place_input(ctx, view.vault_domain, 24, a + 24, e);
  place_input(ctx, view.vault_user, e + 34, a + 24, e);
  place_input(ctx, view.vault_password, 24, a + 62, f);
  add_free_button(ctx, {f + 32, a + 62, 104, 32}, "Save Login", "addVaultEntryAction:", 0, true, 12);
  add_free_button(ctx, {f + 142, a + 62, 128, 32}, "Generate Strong", "generatePasswordAction:", 0,
                  false, 11.5);
  // A null vault counts as zero entries, so the loop below never dereferences it and the inputs
  // above are still offered.
  const std::size_t vault_count = in.vault ? in.vault->entries.size() : 0;
  for (std::size_t j = 0; j < vault_count; ++j) {
    const vault::VaultEntry& entry = in.vault->entries[j];
    const auto tag = static_cast<std::int64_t>(j);
    const std::array<SettingsChoice, 2> buttons = {
        {{"Copy Pass", "copyVaultPasswordAction:", tag, true},
         {"Delete", "deleteVaultEntryAction:", tag, false}}};
    // The card shows domain and username but not the password; the copy button passes the entry's
    // index, not the secret itself.
    add_list_card_row(ctx, entry.domain, entry.username, buttons,
                      a + 104 + 44 * static_cast<double>(j), r);
  }
  // Needs no special case for an empty vault. With `a` = 172, two logins give 172 + 104 + 88 + 12
  // = 376, and none gives 288.
  const double m = a + 104 + 44 * static_cast<double>(vault_count) + 12;

  add_section_heading(ctx, "Page Change Monitors", m);
  const std::array<SettingsChoice, 2> monitor_buttons = {
      {{"Monitor Active Page", "monitorActivePageAction:", 0, true},
       {"Check All Now", "checkAllMonitorsAction:", 0, false}}};
  add_segmented_buttons(ctx, monitor_buttons, m + 24, r);
  // The value for an empty list: the hint at m + 62 is 16 tall, which leaves 20 points before the
  // shortcuts heading. The branch with cards overwrites it, for example with m + 162 for two
  // monitors.
  double k = m + 98;
  const std::size_t monitor_count = in.monitors ? in.monitors->entries.size() : 0;
  if (monitor_count == 0) {
    add_muted_label(ctx.page, p.text_secondary,
                    "No monitored pages yet. Click Monitor Active Page or use the right-click "
                    "context menu.",
                    m + 62, r);
  } else {
    for (std::size_t i = 0; i < monitor_count; ++i) {
      const monitor::PageMonitorEntry& entry = in.monitors->entries[i];
      const auto tag = static_cast<std::int64_t>(i);
      // "Check" takes the accent style when a change was found, so changed pages stand out in the
      // list.
      const std::array<SettingsChoice, 3> buttons = {
          {{"Check", "checkMonitorByIdAction:", tag, entry.changed},
           {"Open", "openMonitorByIdAction:", tag, false},
           {"Delete", "deleteMonitorByIdAction:", tag, false}}};
      add_list_card_row(ctx, entry.title, fmt::format("{} - {}", entry.url, monitor_state_text(entry)),
                        buttons, m + 62 + 44 * static_cast<double>(i), r);
    }
    k = m + 62 + 44 * static_cast<double>(monitor_count) + 12;
  }

  add_section_heading(ctx, "Keyboard Shortcuts", k);
  const double c = (r - 16) / 2;
  for (std::size_t s = 0; s < kShortcuts.size(); ++s) {
    // Fills two columns row by row: even indexes go left, odd ones right. With r = 640 a column is
    // 312 wide, so entry 3 lands at x 352 and y k + 44, in the second row.
    const double x = 24 + static_cast<double>(s % 2) * (c + 16);
    const double y = k + 22 + 22 * static_cast<double>(s / 2);
    auto key = window::make_label({x, y, 122, 18}, keys::shortcut_label(kShortcuts[s].key),
                                  p.accent, false, 11);
    key->font = NSFont::monospaced_system_font(11, NSFontWeight::regular);
    ctx.page.add_subview(key);
    ctx.page.add_subview(window::make_label({x + 124, y, c - 124, 18}, kShortcuts[s].description,
                                            p.text_secondary, false, 11.5));
  }
  // The 15 shortcuts take 8 rows, the last one ending at k + 194, so 34 points remain below. The
  // constant does not follow the table's size.
  return k + 228;
}

// Draws the refresh card first, so it is there in every state, and then exactly one of three
// bodies: the loading note, the hint to refresh, or the cookie and localStorage lists. Each early
// return gives the height of its own shorter page.
double build_site_data_tab(const PageContext& ctx, const SettingsPageInputs& in) {
  const theme::Palette& p = ctx.palette;
  const double r = ctx.width;
  const std::string_view url = text::trim(in.trackable_url);
  const std::array<SettingsChoice, 1> refresh = {{{"Refresh", "refreshSiteDataAction:", 0, true}}};
  add_list_card_row(ctx, "Active Page Site Data", url.empty() ? "No active http(s) site" : url,
                    refresh, 20, r);
  // Tested before the snapshot, so a result from an earlier inspection is not listed while a new
  // one is running.
  if (in.site_data_loading) {
    add_muted_label(ctx.page, p.text_secondary,
                    "Inspecting cookies and localStorage for active tab...", 72, r);
    return 108;
  }
  // Folds a null `site_storage` and one without a value into a single null pointer. Otherwise it
  // points into the caller's data, so nothing is copied.
  const cdp::SiteStorageSnapshot* snapshot =
      in.site_storage && in.site_storage->has_value() ? &**in.site_storage : nullptr;
  if (snapshot == nullptr) {
    add_muted_label(ctx.page, p.text_secondary,
                    "Open any http/https page and click Refresh to inspect its cookies and "
                    "localStorage.",
                    72, r);
    return 112;
  }
  add_section_heading(ctx, fmt::format("Cookies ({})", snapshot->cookies.size()), 72);
  // The heading counts all cookies while the cards are capped: 55 cookies show "Cookies (55)"
  // above 40 cards. Since only the tail is dropped, a card's index is also its index in the full
  // snapshot, which is what the delete tag relies on.
  const std::size_t cookie_cards = std::min(snapshot->cookies.size(), kMaxSiteDataCards);
  double l = 134;
  if (cookie_cards == 0) {
    add_muted_label(ctx.page, p.text_secondary, "No cookies reported for this URL.", 96, r);
  } else {
    for (std::size_t i = 0; i < cookie_cards; ++i) {
      const cdp::SiteCookie& cookie = snapshot->cookies[i];
      const std::array<SettingsChoice, 1> remove = {
          {{"Delete", "deleteSiteCookieAction:", static_cast<std::int64_t>(i), false}}};
      add_list_card_row(ctx, fmt::format("{}  ({})", cookie.name, cookie.domain),
                        cookie_subtitle(cookie), remove, 96 + 44 * static_cast<double>(i), r);
    }
    // Three cookies put the localStorage heading at 96 + 132 + 12 = 240; with none it stays at
    // 134, below the one-line note.
    l = 96 + 44 * static_cast<double>(cookie_cards) + 12;
  }
  add_section_heading(ctx, fmt::format("localStorage ({})", snapshot->local_storage.size()), l);
  const std::size_t pair_cards = std::min(snapshot->local_storage.size(), kMaxSiteDataCards);
  if (pair_cards == 0) {
    add_muted_label(ctx.page, p.text_secondary, "No localStorage keys in this frame.", l + 24, r);
    return l + 84;
  }
  for (std::size_t j = 0; j < pair_cards; ++j) {
    const auto& [key, value] = snapshot->local_storage[j];
    const std::array<SettingsChoice, 1> remove = {
        {{"Delete", "deleteLocalStorageKeyAction:", static_cast<std::int64_t>(j), false}}};
    // The key is passed whole and shortened only by the label's truncation, whereas the value is
    // cut to 56 characters first. Deletion goes by the index in the tag, not by the displayed
    // text.
    add_list_card_row(ctx, key, text::first_chars(value, 56), remove,
                      l + 24 + 44 * static_cast<double>(j), r);
  }
  // Two pairs give l + 144, which leaves 38 points below the last card.
  return l + 24 + 44 * static_cast<double>(pair_cards) + 32;
}

}  // namespace orbitnest::mac::settings_panel
