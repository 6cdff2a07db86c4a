#pragma once

// A keyboard shortcut as the person at this desktop types it.
//
// Shortcuts are written for a Mac keyboard ("Cmd+Shift+T", "Cmd+Opt+U", "Ctrl+Tab", "⌘T"): Cmd
// is Command, Opt is Option, Ctrl is Control. On a PC keyboard Command is typed with Ctrl, Option
// with Alt and Control with Super, except that Control+Tab stays Ctrl+Tab; the modifiers then come
// in the order Super, Ctrl, Alt, Shift, as the main menu lists them.

#include <string>
#include <string_view>

namespace orbitnest::keys {

enum class KeyStyle {
  // As written: Cmd, Opt, Ctrl and the Mac glyphs.
  mac,
  // Ctrl, Alt, Super and Shift spelled out, joined with "+".
  pc,
};

// `written` in `style`. Text that is not a shortcut in the written form comes back unchanged.
std::string shortcut_label(std::string_view written, KeyStyle style);

// The style every label of this process uses; the program's entry sets it once for its desktop
// before any window is made (mac until then).
KeyStyle shown_key_style();
void set_shown_key_style(KeyStyle style);

// `written` in the process's style.
inline std::string shortcut_label(std::string_view written) {
  return shortcut_label(written, shown_key_style());
}

}  // namespace orbitnest::keys
