#pragma once

// The engine's own pop-up widgets (a select's list, a colour input's chooser, a date or time
// input's picker, a datalist's suggestions) are drawn by the engine outside the page's frames:
// they never show in the view, and one open unseen takes the page's keys. A script in the
// layer's own world of every frame keeps them from opening on the user's click or key and tells
// the layer instead; the layer shows the choices as a toolkit menu at the element and hands the
// choice back to the element, which fires the page's input and change events.
//
// Nothing here depends on how the page's pixels reach the screen: the menu is placed by the
// browser's view, whatever view sits over the page. Internal to platform/cef.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace orbitnest::appkit {
class NSMenu;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::cef::detail {

struct BrowserState;

// The script, run in the layer's world of every frame before the page's own scripts.
const char* page_popup_script();
// In the page's own world: its `showPicker()` of those widgets asks the script above rather
// than the engine, while the user's gesture lasts (without one the engine refuses, as ever).
const char* page_picker_script();

// The page's zoom: view points per CSS pixel.
double page_scale(const BrowserState& state);
// Where a point of the page (CSS pixels from the top left of its viewport) is in the view, in
// the view's own coordinates (flipped or not).
appkit::NSPoint page_point_in_view(const appkit::NSView& view, double scale, double x, double y);

struct PagePopup {
  struct Item {
    std::string label;
    bool enabled = true;
    bool selected = false;
  };
  // "select", "color", "date" or "datalist".
  std::string widget;
  int token = 0;
  // The element's box in page CSS pixels.
  appkit::NSRect element;
  std::vector<Item> items;
};

// The script's report of a widget the user opened; an error names what is wrong with one that is
// not such a report. Very long lists and labels are cut short.
Result<PagePopup> read_page_popup(const json::Value& report);

// The toolkit menu for a popup: one item per choice, tagged with its index, the current choice
// checked and the menu at least as wide as the element (`scale` view points per CSS pixel).
appkit::Ref<appkit::NSMenu> page_popup_menu(const PagePopup& popup, double scale);

// Runs a menu of the page (its place set) until it is answered: the chosen item's tag, or -1 when
// it was dismissed or nobody could answer it. UI thread.
int run_menu_for_tag(appkit::NSMenu& menu);

// Shows the popup's menu below the element in `view` and gives the chosen item's index, or -1
// when the menu was dismissed. UI thread; runs until the user (or the modal script) answers.
int run_page_popup(const PagePopup& popup, appkit::NSView& view, double scale);

// Whether the user sees the view: in a shown window, and neither it nor a view above it hidden (a
// tab in the background is). A page's menu opens only then.
bool page_view_in_front(const appkit::NSView& view);

// A report of the script from the layer's world in execution context `context_id` (io thread):
// the menu is shown on the UI thread and the choice goes back to that context's element. Only the
// newest report of the page's current document shows; those that came while a menu of the page
// was open are dropped with it, so closing a menu gives the window back.
void on_page_popup_report(const std::shared_ptr<BrowserState>& state,
                          const json::Value& report,
                          int context_id);

}  // namespace orbitnest::cef::detail
