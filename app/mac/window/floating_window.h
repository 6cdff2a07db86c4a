#pragma once

// The borderless panels that float over a browser window as its child windows (find bar, peek,
// palette, suggestions, hover status, toast, swipe indicator). Whether one takes the keyboard is
// fixed when it is made; none becomes the main window. Main thread only.

#include "platform/appkit/runtime.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::window {

class ObFloatingWindow : public appkit::NSWindow {
 public:
  // Borderless, buffered, not deferred, not opaque, clear background, with a shadow, not
  // released when closed.
  static appkit::Ref<ObFloatingWindow> create(appkit::NSRect content_rect, bool can_become_key);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObFloatingWindow();

  bool can_become_key_window() const override { return can_become_key_; }
  bool can_become_main_window() const override { return false; }

 private:
  bool can_become_key_ = false;
};

}  // namespace orbitnest::mac::window
