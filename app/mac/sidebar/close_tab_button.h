#pragma once

// The close button of a tab (sidebar row or top-bar tab). Closing a tab rebuilds the list, which
// moves the next tab's close button under the pointer; so the button acts on single clicks only,
// and the second click of a double click closes nothing. Main thread only.

#include <cstdint>
#include <string_view>

#include "app/mac/window/hover_button.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac::sidebar {

class ObCloseTabButton : public window::ObHoverButton {
 public:
  // A symbol button "xmark" (fallback "x") of the point size, semibold, tinted, sending
  // `closeTabByTagAction:` with the tab id, tooltip "Close Tab (Cmd+W)"; no style yet.
  static appkit::Ref<ObCloseTabButton> create(appkit::NSRect frame,
                                              const appkit::Ref<appkit::NSObject>& target,
                                              std::uint64_t tab_id, double point_size,
                                              std::uint32_t tint);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObCloseTabButton();

  void mouse_down(const appkit::NSEvent& event) override;
};

}  // namespace orbitnest::mac::sidebar
