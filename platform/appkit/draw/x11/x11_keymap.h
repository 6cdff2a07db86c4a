#pragma once

// The keyboard layout as the browser's shortcuts read it, without an X server. A shortcut is the
// character its key types in the layout in force (Ctrl+A is the key that types "a" on a French
// keyboard too); on a layout without Latin letters (Russian, Greek) it is the Latin letter of the
// same key in the first Latin layout of the keymap, or of a US keyboard when there is none, so
// Ctrl+T still opens a tab there. The same reading decides which keys the toolkit window grabs
// before the engine's windows see them.

#include <cstdint>
#include <memory>
#include <vector>

#include <xkbcommon/xkbcommon.h>

namespace orbitnest::appkit::draw::x11 {

struct KeymapUnref {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using KeymapRef = std::unique_ptr<xkb_keymap, KeymapUnref>;

class ShortcutKeymap {
 public:
  // Holds a reference on `keymap`; `context` compiles the US keymap when no layout is Latin.
  ShortcutKeymap(xkb_context* context, xkb_keymap* keymap);

  xkb_keymap* keymap() const { return keymap_.get(); }
  // Whether the layout types the Latin letters.
  bool is_latin(xkb_layout_index_t layout) const;
  // The keysym key `code` stands for in a shortcut at `level` of `layout`: the one it types on a
  // Latin layout; elsewhere, for a key that types no ASCII character, the same key's in the Latin
  // layout. 0 (XKB_KEY_NoSymbol) for a key that has none.
  xkb_keysym_t shortcut_keysym(xkb_keycode_t code, xkb_layout_index_t layout, xkb_level_index_t level) const;

 private:
  KeymapRef keymap_;
  std::vector<bool> latin_;
  // Where the Latin letters of keys come from: a layout of the keymap, or a US keymap of its own.
  KeymapRef us_;
  xkb_layout_index_t latin_layout_ = 0;
};

// One passive key grab: a key with exactly these X modifiers (Caps Lock and Num Lock aside).
struct KeyGrab {
  uint8_t keycode = 0;
  uint16_t modifiers = 0;
  bool operator==(const KeyGrab&) const = default;
};

// The grabs that bring the browser's shortcuts, and the engine's own that would act on its window
// rather than on the page (open a tab or a window inside it, close it, leave full screen), to the
// toolkit window first, while `layout` is in force.
std::vector<KeyGrab> shortcut_grabs(const ShortcutKeymap& keymap, xkb_layout_index_t layout);

// The keys that hold Ctrl down while they are: both Ctrl keys, and Caps Lock where an option
// made it one.
std::vector<uint8_t> control_keys(xkb_keymap* keymap);

}  // namespace orbitnest::appkit::draw::x11
