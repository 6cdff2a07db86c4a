/*
 * Builds borderless, see-through windows whose right to take the keyboard is fixed once in
 * create() and read back by the can_become_key_window() override.
 */
#include "app/mac/window/floating_window.h"

#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::window {

using namespace appkit;

const runtime::ClassInfo& ObFloatingWindow::objc_class_info() {
  static const runtime::ClassInfo& cls =
      runtime::ensure_class({run_time_class_name("ObFloatingWindow"), "NSWindow", {},
                             {"canBecomeKeyWindow", "canBecomeMainWindow"}, sizeof(bool)});
  return cls;
}

ObFloatingWindow::ObFloatingWindow() {
  set_objc_class(objc_class_info());
}

Ref<ObFloatingWindow> ObFloatingWindow::create(NSRect content_rect, bool can_become_key) {
  auto window = std::make_shared<ObFloatingWindow>();
  // Set ahead of the initialiser, so a query made during set-up already gets the final answer.
  window->can_become_key_ = can_become_key;
  window->init_with_content_rect(content_rect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                                 false);
  window->opaque = false;
  window->background_color = NSColor::clear();
  window->has_shadow = true;
  // The returned Ref owns the window, so closing must not release it as well.
  window->released_when_closed = false;
  return window;
}

}  // namespace orbitnest::mac::window
