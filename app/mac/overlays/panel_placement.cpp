/*
 * Shows a panel by turning its view rectangle into a screen frame and hanging it on a window as a
 * child, and undoes this on detach.
 */
#include "app/mac/overlays/panel_placement.h"

namespace orbitnest::mac::overlays {

using namespace appkit;

void place_panel(NSWindow& browser_window, const NSView& content_view, const Ref<NSWindow>& panel,
                 NSRect rect, theme::ThemeMode mode) {
  // In AppKit a null view stands for the window's own coordinate system.
  const NSRect in_window = content_view.convert_rect_to_view(rect, nullptr);
  const NSRect on_screen = browser_window.convert_rect_to_screen(in_window);
  theme::apply_appearance_only(*panel, mode);
  panel->set_frame(on_screen, true);
  if (panel->parent_window() == nullptr) browser_window.add_child_window(panel, NSWindowAbove);
  panel->order_front();
}

void detach_panel(NSWindow& browser_window, NSWindow& panel) {
  // The parent may be a window other than the one passed in, and a child has to be removed from
  // its real parent.
  NSWindow* parent = panel.parent_window();
  (parent != nullptr ? *parent : browser_window).remove_child_window(&panel);
  panel.order_out();
}

}  // namespace orbitnest::mac::overlays
