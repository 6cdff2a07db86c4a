// The palette field's and panel's delegates: keystrokes and focus changes of the palette.

#include "app/mac/command_palette/command_palette_view.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/palette_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/window/delegates.h"

namespace orbitnest::mac {

using namespace appkit;

// The refresh takes no window argument, so the window being typed in has to be made the active one
// first.
void ObCommandPaletteDelegate::control_text_did_change(const NSNotification&) {
  ACTIVE_WINDOW_ID = window_id;
  refresh_command_palette();
}

bool ObCommandPaletteDelegate::control_text_view_do_command_by_selector(NSControl&, NSTextView&,
                                                                        const Selector& command) {
  ACTIVE_WINDOW_ID = window_id;
  if (command == "moveDown:")
    return step_command_palette(+1);
  if (command == "moveUp:")
    return step_command_palette(-1);
  // Returning true tells the text view that the key is handled; otherwise Return would also fire
  // the field's own accept action and the item would be accepted twice.
  if (command == "insertNewline:") {
    accept_command_palette();
    return true;
  }
  if (command == "cancelOperation:") {
    close_command_palette();
    return true;
  }
  return false;
}

void ObCommandPaletteWindowDelegate::window_did_resign_key(const NSNotification&) {
  if (window_id == 0)
    return;
  BrowserUiHandle handle = ui_for_id(window_id);
  if (!handle)
    return;
  // When the window's state is already taken, the lease fails and the panel stays as it is. This
  // callback does not wait for it.
  auto lease = handle->try_take();
  if (!lease)
    return;
  BrowserUi& ui = **lease;
  if (ui.command_palette && ui.window && ui.command_palette->window->is_visible())
    ui.command_palette->hide(*ui.window);
}

}  // namespace orbitnest::mac
