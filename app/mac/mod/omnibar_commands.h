#pragma once

// What the omnibar does: focusing it, the suggestion list rebuilt from its text, stepping and
// applying suggestions, submitting the text (a calculation is copied, anything else is loaded),
// and loading an address in the active tab. UI thread only; with no open window each does
// nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/window_id.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::mac {

struct BrowserUi;

// Focuses and fills the omnibar of the target window (the tab's full address when addresses
// are shortened, empty on the new-tab page), selects its text and shows the suggestions.
void focus_omnibar();
// The New Tab command: the new-tab page in a new foreground tab of the target window, with the
// keyboard in its omnibar, so what the user types next is an address or a search wherever the
// focus was before.
void open_new_tab_in_omnibar();
// Rebuilds the suggestion rows from the omnibar's text (a calculator row first when the text is
// a calculation) and shows or hides the list.
void refresh_omnibar_suggestions();
// Moves the highlight down (step > 0) or up; between the last and the first row it passes
// through "no row" (the typed text). False when there are no rows, so the key is the field's.
bool step_omnibar_suggestion(int step);
// Carries out a row: a calculator answer is copied, an open tab activated, any other address
// loaded. Editing ends even for an index past the end.
void apply_omnibar_suggestion(std::size_t index);
// The omnibar field's action (Return without a highlighted row).
void submit_omnibar();
// The field is about to have its text selected for typing over (F6, Tab): it is edited from now
// on as after focus_omnibar, so the whole address it then holds selected stays so until typed over.
void omnibar_will_take_keyboard(WindowId window_id);
// The field lost the keyboard: editing ends unless another command holds the window.
void omnibar_did_blur(WindowId window_id);
// Loads the address in the active tab (waking it or starting its browser when needed), or opens
// it in a new tab when the window has no active tab.
void navigate_active_tab_or_open(std::string_view address);

// Editing off, no highlighted row, the list hidden.
void end_omnibar_editing(BrowserUi& ui);
// A question (an alert, a panel) took the keyboard from the window while the omnibar was being
// edited: the list is hidden and its rows dropped (so no redraw shows it meanwhile, and Return
// afterwards submits the text), but editing goes on, so the typed text and the caret stay for
// when the keyboard comes back; the next keystroke brings the list back.
void pause_omnibar_editing(BrowserUi& ui);
// Where the suggestion list hangs: the omnibar box in content-view coordinates, y at its bottom.
appkit::NSRect omnibar_suggestions_anchor(const BrowserUi& ui);
// The toast text of a copied answer: "Copied {}" with every leading "= " taken off the shown
// answer.
std::string copied_toast_text(std::string_view display_text);

// Runs `use` on the exchange-rate cache, loading it first when it is still empty.
template <typename F>
decltype(auto) with_fx_rates(F&& use) {
  if (!FX_RATES)
    FX_RATES = omnibar_calc::FxRateCache::load();
  return std::forward<F>(use)(*FX_RATES);
}

}  // namespace orbitnest::mac
