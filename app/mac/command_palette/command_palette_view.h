#pragma once

// The command palette panel: a key-capable floating panel near the top of the window with the
// query field and up to ten ranked rows. Main thread only.

#include <optional>
#include <span>

#include "app/mac/theme/theme.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace orbitnest::commands {
struct PaletteItem;
}
namespace orbitnest::mac {
class ObActionTarget;
class ObCommandPaletteDelegate;
class ObCommandPaletteWindowDelegate;
}  // namespace orbitnest::mac

namespace orbitnest::mac::command_palette {

class CommandPaletteView {
 public:
  CommandPaletteView(const appkit::Ref<ObActionTarget>& target,
                     const appkit::Ref<ObCommandPaletteDelegate>& field_delegate,
                     const appkit::Ref<ObCommandPaletteWindowDelegate>& window_delegate,
                     const theme::Palette& palette);

  // Rebuilds the rows and places and shows the panel, centred near the top of the window.
  void refresh_and_position(const appkit::Ref<ObActionTarget>& target,
                            appkit::NSWindow& parent_window, const appkit::NSView& content_view,
                            theme::ThemeMode theme_mode, const theme::Palette& palette,
                            std::span<const commands::PaletteItem> items,
                            std::optional<std::size_t> selection);
  // The panel key and front, the field first responder, the caret after the last character.
  void focus_field_end();
  void hide(appkit::NSWindow& parent_window);

  appkit::Ref<appkit::NSWindow> window;
  appkit::Ref<appkit::NSView> root;
  appkit::Ref<appkit::NSView> search_box;
  appkit::Ref<appkit::NSTextField> field;
  appkit::Ref<appkit::NSView> divider;
  appkit::Ref<appkit::NSView> list;
};

}  // namespace orbitnest::mac::command_palette
