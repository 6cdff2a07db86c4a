/*
 * Reads keys as shortcuts and works out from that which keycodes the toolkit window must grab. The
 * ShortcutKeymap constructor judges each layout once and settles where Latin letters come from: a
 * layout of the keymap itself, or a separately compiled US keymap. shortcut_keysym() relies on
 * that choice for each key, and shortcut_grabs() runs the keycodes through it against a fixed
 * table of shortcuts. control_keys() stands apart from these: it tries each key on a fresh
 * keyboard state to see whether it sets Ctrl.
 */
#include "platform/appkit/draw/x11/x11_keymap.h"

#include <algorithm>
#include <set>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace orbitnest::appkit::draw::x11 {

namespace {

// Keysyms that share one exact set of modifiers; a key found in several such entries gets a grab
// for each.
struct ShortcutKeys {
  std::vector<uint32_t> keysyms;
  uint16_t modifiers;
};

constexpr uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kAlt = XCB_MOD_MASK_1;
constexpr uint16_t kSuper = XCB_MOD_MASK_4;

// What the browser handles itself (what it does not goes on to the page as the page view's keys).
std::vector<ShortcutKeys> shortcut_keys() {
  const std::vector<uint32_t> digits = {XKB_KEY_1, XKB_KEY_2, XKB_KEY_3, XKB_KEY_4, XKB_KEY_5,
                                        XKB_KEY_6, XKB_KEY_7, XKB_KEY_8, XKB_KEY_9};
  std::vector<uint32_t> ctrl = {XKB_KEY_t,
                                XKB_KEY_n,
                                XKB_KEY_w,
                                XKB_KEY_l,
                                XKB_KEY_k,
                                XKB_KEY_e,
                                XKB_KEY_d,
                                XKB_KEY_f,
                                XKB_KEY_g,
                                XKB_KEY_h,
                                XKB_KEY_j,
                                XKB_KEY_o,
                                XKB_KEY_p,
                                XKB_KEY_r,
                                XKB_KEY_s,
                                XKB_KEY_u,
                                XKB_KEY_q,
                                XKB_KEY_m,
                                XKB_KEY_y,
                                XKB_KEY_comma,
                                XKB_KEY_equal,
                                XKB_KEY_minus,
                                XKB_KEY_0,
                                XKB_KEY_bracketleft,
                                XKB_KEY_bracketright,
                                XKB_KEY_backslash,
                                XKB_KEY_F4,
                                XKB_KEY_F5,
                                XKB_KEY_Prior,
                                XKB_KEY_Next,
                                XKB_KEY_Tab,
                                XKB_KEY_KP_Add,
                                XKB_KEY_KP_Subtract};
  ctrl.insert(ctrl.end(), digits.begin(), digits.end());
  // Letters stand in lower case although Shift is held, because shortcut_grabs() compares with the
  // keysym of a key's first level, where the T key types "t". An upper-case entry would match no
  // ordinary letter key.
  const std::vector<uint32_t> ctrl_shift = {XKB_KEY_t,         XKB_KEY_n,
                                            XKB_KEY_w,         XKB_KEY_q,
                                            XKB_KEY_b,         XKB_KEY_o,
                                            XKB_KEY_a,         XKB_KEY_c,
                                            XKB_KEY_e,         XKB_KEY_g,
                                            XKB_KEY_j,         XKB_KEY_k,
                                            XKB_KEY_l,         XKB_KEY_m,
                                            XKB_KEY_p,         XKB_KEY_r,
                                            XKB_KEY_s,         XKB_KEY_i,
                                            XKB_KEY_d,         XKB_KEY_Delete,
                                            XKB_KEY_Tab,       XKB_KEY_ISO_Left_Tab,
                                            XKB_KEY_Prior,     XKB_KEY_Next,
                                            XKB_KEY_backslash, XKB_KEY_equal,
                                            XKB_KEY_Escape};
  // Alt-Left and Alt-Right are the desktop's back and forward.
  std::vector<uint32_t> alt = {XKB_KEY_f,    XKB_KEY_e,    XKB_KEY_d,
                               XKB_KEY_Home, XKB_KEY_Left, XKB_KEY_Right};
  alt.insert(alt.end(), digits.begin(), digits.end());
  // Modifiers of 0 stand for keys grabbed when pressed alone, such as F5.
  return {
      {ctrl, kCtrl},
      {ctrl_shift, kCtrl | kShift},
      {{XKB_KEY_i, XKB_KEY_p, XKB_KEY_r, XKB_KEY_s, XKB_KEY_u, XKB_KEY_Up, XKB_KEY_Down},
       kCtrl | kAlt},
      {{XKB_KEY_s}, kCtrl | kAlt | kShift},
      {alt, kAlt},
      {{XKB_KEY_t, XKB_KEY_i, XKB_KEY_a}, kAlt | kShift},
      {digits, kSuper},
      {{XKB_KEY_Escape, XKB_KEY_F1, XKB_KEY_F3, XKB_KEY_F5, XKB_KEY_F6, XKB_KEY_F7, XKB_KEY_F10,
        XKB_KEY_F11, XKB_KEY_F12},
       0},
      {{XKB_KEY_F3, XKB_KEY_F5, XKB_KEY_F6, XKB_KEY_Escape}, kShift},
  };
}

// The printable range from space to tilde. Tab, Escape, the arrows and the function keys have
// keysyms outside it, so shortcut_keysym() does not take them for characters.
bool is_ascii(xkb_keysym_t sym) {
  return sym >= XKB_KEY_space && sym <= XKB_KEY_asciitilde;
}

xkb_keysym_t keysym_at(xkb_keymap* keymap, xkb_keycode_t code, xkb_layout_index_t layout,
                       xkb_level_index_t level) {
  const xkb_keysym_t* syms = nullptr;
  // The count is 0 when the key has nothing at this layout and level. Where a level holds several
  // keysyms, the first stands for the key. The array belongs to the keymap and is not freed here.
  if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, level, &syms) < 1)
    return XKB_KEY_NoSymbol;
  return syms[0];
}

// A layout is Latin when its keys' first levels type most of the letters a to z: one odd Latin
// key on a Cyrillic layout does not make it one.
bool types_latin_letters(xkb_keymap* keymap, xkb_layout_index_t layout) {
  // A set, so that a letter typed by two keys counts once.
  std::set<xkb_keysym_t> letters;
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= max; ++code) {
    const xkb_keysym_t sym = keysym_at(keymap, code, layout, 0);
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
      letters.insert(sym);
  }
  // Twenty of the 26 letters are enough, so a layout that puts a few of them on other levels still
  // passes.
  return letters.size() >= 20;
}

}  // namespace

// Judges every layout up front, so that is_latin() is a mere lookup later. The first Latin layout
// wins: with a Russian layout before a US one, latin_ is {false, true} and latin_layout_ becomes
// 1. The US keymap is compiled just when no layout passes.
ShortcutKeymap::ShortcutKeymap(xkb_context* context, xkb_keymap* keymap)
    : keymap_(xkb_keymap_ref(keymap)) {
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout)
    latin_.push_back(types_latin_letters(keymap, layout));
  const auto first = std::find(latin_.begin(), latin_.end(), true);
  if (first != latin_.end()) {
    latin_layout_ = static_cast<xkb_layout_index_t>(first - latin_.begin());
    return;
  }
  const xkb_rule_names us = {.rules = nullptr, .model = nullptr, .layout = "us", .variant = nullptr,
                             .options = nullptr};
  // This gives null when the US layout cannot be compiled; shortcut_keysym() then stays within the
  // keymap's own layout 0.
  us_.reset(xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

bool ShortcutKeymap::is_latin(xkb_layout_index_t layout) const {
  // A layout number beyond the keymap's counts as not Latin rather than reading past the vector.
  return layout < latin_.size() && latin_[layout];
}

xkb_keysym_t ShortcutKeymap::shortcut_keysym(xkb_keycode_t code, xkb_layout_index_t layout,
                                             xkb_level_index_t level) const {
  const xkb_keysym_t own = keysym_at(keymap_.get(), code, layout, level);
  // A digit or punctuation mark that a non-Latin layout types itself is kept, so the shortcut
  // follows what the user sees typed; just the other keys go on to the Latin lookup.
  if (is_latin(layout) || is_ascii(own))
    return own;
  // The same key is the one of the same name (its place on the keyboard), whatever its code.
  xkb_keymap* latin = us_ ? us_.get() : keymap_.get();
  xkb_keycode_t latin_code = code;
  if (us_) {
    const char* name = xkb_keymap_key_get_name(keymap_.get(), code);
    // Keycodes may differ between two separately compiled keymaps, so the key is carried over by
    // name. Without a name, or with one the US keymap lacks, it keeps its own keysym.
    latin_code = name != nullptr ? xkb_keymap_key_by_name(latin, name) : XKB_KEYCODE_INVALID;
    if (latin_code == XKB_KEYCODE_INVALID)
      return own;
  }
  // The US keymap was compiled with a single layout, hence 0.
  const xkb_layout_index_t latin_layout = us_ ? 0 : latin_layout_;
  xkb_keysym_t sym = keysym_at(latin, latin_code, latin_layout, level);
  // A key may have fewer levels in the Latin layout than in the one in force; its first level then
  // stands in.
  if (sym == XKB_KEY_NoSymbol)
    sym = keysym_at(latin, latin_code, latin_layout, 0);
  // A key that types no character in the Latin layout either, such as F5, keeps its own keysym and
  // can still match the table.
  return is_ascii(sym) ? sym : own;
}

std::vector<KeyGrab> shortcut_grabs(const ShortcutKeymap& keymap, xkb_layout_index_t layout) {
  std::vector<KeyGrab> grabs;
  xkb_keymap* map = keymap.keymap();
  const xkb_keycode_t min = xkb_keymap_min_keycode(map);
  // Core X keycodes fit in 8 bits, while an xkb keymap may go higher. The cap keeps the casts to
  // uint8_t below from turning a high code into some other key's.
  const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(map), 255);
  for (const ShortcutKeys& keys : shortcut_keys()) {
    for (xkb_keycode_t code = min; code <= max; ++code) {
      // Always read at the first level: the modifiers travel in the grab, not in the keysym.
      const xkb_keysym_t sym = keymap.shortcut_keysym(code, layout, 0);
      // The S key matches four entries and so yields four grabs: Ctrl, Ctrl+Shift, Ctrl+Alt and
      // Ctrl+Alt+Shift. Two keys that type the same keysym are both grabbed.
      if (sym != XKB_KEY_NoSymbol && std::find(keys.keysyms.begin(), keys.keysyms.end(), sym) != keys.keysyms.end())
        grabs.push_back({static_cast<uint8_t>(code), keys.modifiers});
    }
  }
  return grabs;
}

std::vector<uint8_t> control_keys(xkb_keymap* keymap) {
  std::vector<uint8_t> keys;
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
  for (xkb_keycode_t code = min; code <= max; ++code) {
    // What the key does, as the server applies it: a state of its own, with only this key down.
    xkb_state* state = xkb_state_new(keymap);
    // Without memory for a state the search ends, and the keys found so far are returned.
    if (state == nullptr)
      break;
    xkb_state_update_key(state, code, XKB_KEY_DOWN);
    // The answer is 1 for active, 0 for not and -1 for a modifier the keymap does not know, so a
    // bare truth test would take the -1 for a yes.
    if (xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_DEPRESSED) > 0)
      keys.push_back(static_cast<uint8_t>(code));
    xkb_state_unref(state);
  }
  return keys;
}

}  // namespace orbitnest::appkit::draw::x11
