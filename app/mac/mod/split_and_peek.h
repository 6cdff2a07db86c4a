#pragma once

// Split view (two tabs of a space side by side, with a draggable divider) and the link peek (one
// page in a floating panel over the web area, with its own engine browser). Each acts on the
// window that holds the given tab, else the target window, and does nothing with no window open.
// Main thread only.

#include <cstdint>
#include <string_view>

namespace orbitnest::appkit {
class NSObject;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

// Opens or closes the active space's split view; with no other tab to show, the split pane gets
// a new-tab page.
void toggle_split_view();
void swap_split_panes();
// Shows the tab in its space's split pane (its space becomes active); the active tab of the
// active space toggles the split view instead.
void open_tab_in_split(std::uint64_t tab_id);
// Opens the address in a new tab shown as the split pane beside the primary tab.
void open_url_in_split_view(std::uint64_t primary_tab_id, std::string_view url);

// A report of the split divider: a double click resets the ratio to 0.5, a drag moves it by the
// reported points over the web area's width (at least 400), kept within 0.25 to 0.75. Moves only
// re-frame the pages; the session is saved once, when the drag ends or on a reset. Reports from
// anything but the divider are ignored.
void split_ratio_changed(appkit::NSObject* divider);
// The same from values: `drag_ended` saves the ratio the drag left.
enum class SplitRatioReport { Move, DragEnded, Reset };
void update_split_ratio(double delta, SplitRatioReport report);

// Shows an http or https address in the peek panel (reusing its browser when it has one).
void open_link_in_peek(std::string_view url);
// Hides the peek and closes its browser.
void close_peek_overlay();
// "Open in Tab" and "Open in Split" of the peek panel.
void peek_open_in_new_tab();
void peek_open_in_split();

}  // namespace orbitnest::mac
