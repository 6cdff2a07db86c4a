#pragma once

// A small flipped view with one vertically centred, single-line label. Main thread only.

#include <cstdint>
#include <string_view>

#include "app/mac/window/flipped_views.h"
#include "platform/appkit/controls.h"

namespace orbitnest::mac::window {

struct CenteredBadge {
  appkit::Ref<ObFlippedView> view;
  // The caller changes its text and colour later.
  appkit::Ref<appkit::NSTextField> label;

  static CenteredBadge create(appkit::NSRect frame, std::string_view text, bool monospaced,
                              uint32_t color, double font_size);
};

}  // namespace orbitnest::mac::window
