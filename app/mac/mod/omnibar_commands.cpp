/*
 * Turns the omnibar's text into suggestion rows, page loads or copied answers. The editing flag,
 * the rows and the highlighted index live in the window's BrowserUi: refresh_omnibar_suggestions
 * rebuilds the rows, step_omnibar_suggestion moves the index, and apply_omnibar_suggestion carries
 * out one row, while submit_omnibar works from the field's text. Commands that move the keyboard
 * or load a page copy what they need under a lease and end it first, because those calls can come
 * back into this window's state. Handlers that may run while the window is held use try_take and
 * give up if it fails.
 */
#include "app/mac/mod/omnibar_commands.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/mac/mod/action_target.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/page_events.h"
#include "app/mac/mod/pasteboard.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/theme/theme.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/newtab/newtab.h"
#include "core/omnibar_calc/omnibar_calc.h"
#include "core/persistence/omnibar_suggestions.h"
#include "core/state/omnibar_input.h"
#include "platform/appkit/appkit.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

using namespace appkit;
using persistence::OmnibarSuggestion;
using Kind = persistence::OmnibarSuggestionKind;

namespace {

// Rows from the stores behind the calculator row.
constexpr std::size_t kStoreRows = 6;

// Serves both the suggestion list and submit_omnibar, so the calculator row and Return use the
// same evaluator and rates. No value means the text is not a calculation.
std::optional<omnibar_calc::CalcResult> evaluate(std::string_view text) {
  return with_fx_rates(
      [&](const omnibar_calc::FxRateCache& rates) { return omnibar_calc::evaluate_omnibar_calc(text, rates); });
}

// Draws the rows already stored in `ui`, so the caller must hold the lease and update them first.
// An empty list hides the view instead of showing an empty box.
void show_suggestions(BrowserUi& ui) {
  if (!ui.window || !ui.root_view || !ui.suggestions_view || !ui.toolbar)
    return;
  if (ui.omnibar_suggestions.empty()) {
    ui.suggestions_view->hide(*ui.window);
    return;
  }
  ui.suggestions_view->refresh_and_position(
      ui.action_target, *ui.window, *ui.root_view, ui.config.theme_mode,
      theme::Palette::for_mode(ui.config.theme_mode), ui.omnibar_suggestions,
      ui.selected_suggestion, omnibar_suggestions_anchor(ui));
}

void hover_reset(BrowserUi& ui) {
  ui.hover_url.clear();
  if (ui.window && ui.hover_status)
    ui.hover_status->hide(*ui.window);
}

// Null covers both a tab whose browser was not started and one whose browser is still being
// created; callers tell them apart through pending_browser_tabs.
std::shared_ptr<cef::Browser> live_browser(const BrowserUi& ui, std::uint64_t tab_id) {
  auto found = ui.tab_browsers.find(tab_id);
  return found == ui.tab_browsers.end() ? nullptr : found->second;
}

// Call this with no lease held: taking the keyboard from the field can lead to omnibar_did_blur,
// which wants the lease itself.
void end_editing_in_window(const Ref<NSWindow>& window) {
  if (window)
    window->make_first_responder(nullptr);
}

// Copies a calculator answer, tells the user and gives the page the keyboard again.
void copy_answer(WindowId window_id, std::string_view copy_text, std::string_view display_text) {
  copy_text_to_pasteboard(copy_text);
  show_status_toast(window_id, copied_toast_text(display_text));
  if (BrowserUiHandle handle = ui_for_id(window_id)) {
    // If the window is held, only this redraw is lost; the answer is already on the pasteboard.
    if (auto lease = handle->try_take())
      (*lease)->refresh_all();
  }
  focus_active_browser();
}

}  // namespace

// The rows themselves are kept. apply_omnibar_suggestion depends on that, as it ends editing first
// and then reads its row by index.
void end_omnibar_editing(BrowserUi& ui) {
  ui.omnibar_editing = false;
  ui.selected_suggestion.reset();
  if (ui.window && ui.suggestions_view)
    ui.suggestions_view->hide(*ui.window);
}

void pause_omnibar_editing(BrowserUi& ui) {
  ui.omnibar_suggestions.clear();
  ui.selected_suggestion.reset();
  if (ui.window && ui.suggestions_view)
    ui.suggestions_view->hide(*ui.window);
}

NSRect omnibar_suggestions_anchor(const BrowserUi& ui) {
  if (!ui.toolbar)
    return {};
  return ui.toolbar->suggestions_anchor();
}

std::string copied_toast_text(std::string_view display_text) {
  std::string_view shown = display_text;
  // "= = 42" loses both prefixes and gives "Copied 42", while "=42" has no space after the sign
  // and stays as it is.
  while (shown.starts_with("= "))
    shown.remove_prefix(2);
  return fmt::format("Copied {}", text::trim(shown));
}

void refresh_omnibar_suggestions() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // When the window is already held, the rebuild is skipped and the previous rows stay.
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  if (!ui.toolbar)
    return;
  const std::string typed = ui.toolbar->omnibar_field->string_value();
  const config::AppConfig& config = ui.config;

  std::vector<OmnibarSuggestion> rows = persistence::suggest_omnibar_with_options(
      typed, config.search_engine, config.omnibar_suggest_bookmarks, config.omnibar_suggest_history,
      config.omnibar_suggest_tabs, ui.bookmarks.entries, ui.history.entries,
      ui.store.tabs_in_active_space(), kStoreRows);
  // The search row names the engine it searches with.
  for (OmnibarSuggestion& row : rows) {
    if (row.kind == Kind::WebSearch && text::trim(row.subtitle).empty())
      row.subtitle = fmt::format("{} Search", config::display_name(config.search_engine));
  }
  if (auto answer = evaluate(typed)) {
    // This row's url holds the text to copy, not an address, which is why apply_omnibar_suggestion
    // must test for the calculator kind before it loads anything.
    rows.insert(rows.begin(), OmnibarSuggestion{std::nullopt, answer->display_text,
                                                answer->copy_text, answer->subtitle,
                                                Kind::Calculator});
    // Cutting from the end drops the weakest-placed store rows and keeps the answer at the front.
    if (rows.size() > overlays::kMaxSuggestionRows)
      rows.resize(overlays::kMaxSuggestionRows);
  }
  ui.omnibar_suggestions = std::move(rows);
  // The highlight is kept by position, not by content. Index 4 is cleared when only 3 rows are
  // left, since it would point past the end.
  if (ui.selected_suggestion && *ui.selected_suggestion >= ui.omnibar_suggestions.size())
    ui.selected_suggestion.reset();
  show_suggestions(ui);
}

bool step_omnibar_suggestion(int step) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return false;
  auto lease = handle->try_take();
  if (!lease)
    return false;
  BrowserUi& ui = **lease;
  const std::size_t n = ui.omnibar_suggestions.size();
  if (n == 0)
    return false;
  const std::optional<std::size_t> current = ui.selected_suggestion;
  // With 3 rows, stepping down goes none, 0, 1, 2, none, and stepping up goes none, 2, 1, 0, none.
  // A step of 0 counts as down. The list is not empty here, so n - 1 cannot wrap around.
  if (step >= 0) {
    if (!current)
      ui.selected_suggestion = 0;
    else if (*current + 1 < n)
      ui.selected_suggestion = *current + 1;
    else
      ui.selected_suggestion.reset();
  } else {
    if (!current)
      ui.selected_suggestion = n - 1;
    else if (*current > 0)
      ui.selected_suggestion = *current - 1;
    else
      ui.selected_suggestion.reset();
  }
  show_suggestions(ui);
  return true;
}

void apply_omnibar_suggestion(std::size_t index) {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  // A copy, because the stored rows may be rebuilt once the lease has ended and the address is
  // still needed after that.
  std::optional<OmnibarSuggestion> row;
  WindowId window_id = 0;
  Ref<NSWindow> window;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    end_omnibar_editing(ui);
    if (index < ui.omnibar_suggestions.size())
      row = ui.omnibar_suggestions[index];
    window_id = ui.window_id;
    window = ui.window;
  }
  end_editing_in_window(window);
  if (!row)
    return;
  // The order of the tests matters: a calculator row has no tab id and would otherwise be loaded
  // as an address. A row with a tab id switches to that tab instead of loading its address again.
  if (row->kind == Kind::Calculator) {
    copy_answer(window_id, row->url, row->title);
  } else if (row->tab_id) {
    activate_tab(*row->tab_id);
  } else {
    navigate_active_tab_or_open(row->url);
  }
}

void submit_omnibar() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::string typed;
  std::shared_ptr<cef::Browser> browser;
  WindowId window_id = 0;
  config::AppConfig config;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    end_omnibar_editing(ui);
    if (ui.toolbar)
      typed = ui.toolbar->omnibar_field->string_value();
    if (auto active = ui.store.active_tab_id())
      browser = live_browser(ui, *active);
    window_id = ui.window_id;
    // The settings are copied so that the text can be evaluated and resolved after the lease has
    // ended.
    config = ui.config;
  }

  // The calculator goes first, so text that evaluates is copied and does not become a search or a
  // page load.
  if (auto answer = evaluate(typed)) {
    copy_answer(window_id, answer->copy_text, answer->display_text);
    return;
  }
  const std::string url = state::resolve_omnibar_input_with_config(typed, config);
  if (browser) {
    if (auto frame = browser->get_main_frame())
      frame->load_url(url);
    // Hands the keyboard to the page, so typing after Return no longer goes to the omnibar.
    if (auto host = browser->get_host())
      host->set_focus(true);
    return;
  }

  // A tab whose browser is still being created takes the address (its browser loads the latest
  // one when it arrives) instead of leaving it for a second tab.
  if (BrowserUiHandle again = ui_for_id(window_id)) {
    // The first lease has ended, so the window is looked up again by id and its active tab is read
    // afresh; either may have changed since.
    auto lease = again->take();
    BrowserUi& ui = *lease;
    const auto active = ui.store.active_tab_id();
    if (active && ui.pending_browser_tabs.contains(*active)) {
      show_asked_address(ui, *active, url);
      if (state::TabMeta* tab = ui.store.tab_mut(*active))
        tab->loading = true;
      ui.pending_navigations[*active] = url;
      ui.refresh_all();
      return;
    }
  }
  // Reached when the window has no active tab, or has one with neither a live browser nor one
  // being created.
  open_url_in_space_in_window(window_id, std::nullopt, url, false);
}

void omnibar_did_blur(WindowId window_id) {
  // Window id 0 stands for no window.
  if (window_id == 0)
    return;
  BrowserUiHandle handle = ui_for_id(window_id);
  if (!handle)
    return;
  auto lease = handle->try_take();
  if (!lease)
    return;
  end_omnibar_editing(**lease);
  (*lease)->refresh_all();
}

namespace {

// The omnibar is being edited from now on, so that nothing the page reports meanwhile (a title,
// a load) refills it: its text becomes the tab's full address (empty on the new-tab page) when
// addresses are shortened.
Ref<NSTextField> start_omnibar_editing(BrowserUi& ui) {
  ui.omnibar_editing = true;
  ui.selected_suggestion.reset();
  hover_reset(ui);
  Ref<NSTextField> field;
  if (ui.toolbar)
    field = ui.toolbar->omnibar_field;
  // When full addresses are shown, the field needs no refill and its text is left alone.
  if (field && !ui.config.show_full_url) {
    if (const state::TabMeta* tab = ui.store.active_tab())
      field->set_string_value(newtab::is_newtab_uri(tab->url) ? std::string_view{} : tab->url);
  }
  return field;
}

}  // namespace

void focus_omnibar() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  Ref<NSWindow> window;
  Ref<NSTextField> field;
  {
    // The lease has to end before the window and field are focused below, since a change of
    // keyboard focus can call back into this window's state.
    auto lease = handle->take();
    field = start_omnibar_editing(*lease);
    window = lease->window;
  }
  if (window && field) {
    window->make_key_and_order_front();
    // A field already being edited keeps its session: starting another would end this one, and
    // with it the window's editing state set above.
    if (field->current_editor() == nullptr)
      window->make_first_responder(field.get());
    field->select_text();
    if (NSTextView* editor = field->current_editor())
      editor->select_all();
  }
  if (field && field->current_editor() != nullptr) {
    // The focus change above may have passed through a blur that switched the flag off. A live
    // editor means the session is still on, so the flag is set again.
    if (auto lease = handle->try_take())
      (*lease)->omnibar_editing = true;
  }
  // Takes its own lease, so it must come after the ones above have ended.
  refresh_omnibar_suggestions();
}

void omnibar_will_take_keyboard(WindowId window_id) {
  BrowserUiHandle handle = ui_for_id(window_id);
  if (!handle)
    return;
  auto lease = handle->try_take();
  // Already edited (Ctrl+L, a click, a question answered): the session and its text stay.
  if (!lease || (*lease)->omnibar_editing)
    return;
  start_omnibar_editing(**lease);
}

void open_new_tab_in_omnibar() {
  // The tab has to be opened first: focus_omnibar fills the field from the active tab, which would
  // otherwise still be the old one.
  open_url_in_new_tab(current_newtab_uri(), false);
  focus_omnibar();
}

void navigate_active_tab_or_open(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  // Blank input returns before any state is touched, so an omnibar session in progress goes on.
  if (trimmed.empty())
    return;
  BrowserUiHandle handle = ui_rc();
  if (!handle) {
    open_url_in_new_tab(trimmed, false);
    return;
  }
  const bool newtab_page = newtab::is_newtab_uri(trimmed);
  // The new-tab page has two addresses: the tab records the short kNewtabUri, while the browser
  // loads a data URI built for the current theme and search engine. For other pages both are the
  // same text.
  std::string recorded = newtab_page ? std::string(newtab::kNewtabUri) : std::string(trimmed);
  std::string load;
  std::shared_ptr<cef::Browser> browser;
  std::optional<std::uint64_t> tab_to_start;
  Ref<NSWindow> window;
  bool has_active_tab = false;
  {
    auto lease = handle->take();
    BrowserUi& ui = *lease;
    end_omnibar_editing(ui);
    hover_reset(ui);
    window = ui.window;
    load = newtab_page ? newtab::newtab_data_uri_with_engine(
                             static_cast<std::uint8_t>(theme::resolve_effective_theme(ui.config.theme_mode)),
                             ui.config.search_engine)
                       : recorded;
    const auto active = ui.store.active_tab_id();
    has_active_tab = active.has_value();
    if (active) {
      browser = live_browser(ui, *active);
      if (!browser) {
        // Without a live browser the tab is woken and noted here, but its browser is started only
        // after the lease has ended.
        ui.store.wake_tab(*active);
        tab_to_start = *active;
        // A browser still being created loads this address when it arrives.
        if (ui.pending_browser_tabs.contains(*active))
          ui.pending_navigations[*active] = load;
      }
      show_asked_address(ui, *active, recorded);
      if (state::TabMeta* tab = ui.store.tab_mut(*active))
        tab->loading = true;
      ui.refresh_all();
    }
  }
  // From here on no lease is held. Exactly one of three ways is taken: a new tab without an active
  // one, a load in the live browser, or starting the tab's browser.
  end_editing_in_window(window);
  if (!has_active_tab) {
    open_url_in_new_tab(trimmed, false);
  } else if (browser) {
    if (auto frame = browser->get_main_frame())
      frame->load_url(load);
    focus_active_browser();
  } else if (tab_to_start) {
    ensure_tab_browser_spawned(*tab_to_start);
  }
}

}  // namespace orbitnest::mac
