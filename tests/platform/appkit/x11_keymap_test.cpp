// The keyboard layout as the shortcuts read it, on keymaps compiled from layout names (no X
// server): the letter each key stands for in a shortcut, and the keys grabbed for the shortcuts.

#include "platform/appkit/draw/x11/x11_keymap.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace orbitnest::appkit::draw::x11 {
namespace {

struct ContextUnref {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

class X11Keymap : public ::testing::Test {
 protected:
  void SetUp() override {
    context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    ASSERT_NE(context, nullptr);
  }
  // The keymap of these layouts ("us", "us,de"), as setxkbmap would give the X server.
  ShortcutKeymap keymap_of(const std::string& layouts) {
    const xkb_rule_names names = {.rules = nullptr, .model = nullptr, .layout = layouts.c_str(),
                                  .variant = nullptr, .options = nullptr};
    KeymapRef keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    EXPECT_NE(keymap, nullptr) << layouts;
    return ShortcutKeymap(context.get(), keymap.get());
  }
  // A key by its place on the keyboard: AD01 is the first letter of the top row (Q on a US one).
  static xkb_keycode_t key(const ShortcutKeymap& keymap, const char* place) {
    return xkb_keymap_key_by_name(keymap.keymap(), place);
  }

  std::unique_ptr<xkb_context, ContextUnref> context;
};

TEST_F(X11Keymap, AShortcutIsTheLetterTheKeyTypesOrTheLatinLetterOfItsPlace) {
  struct Case {
    const char* layouts;
    xkb_layout_index_t layout;
    const char* place;
    xkb_level_index_t level;
    xkb_keysym_t shortcut;
  };
  const Case cases[] = {
      {"us", 0, "AD01", 0, XKB_KEY_q},
      {"us", 0, "AC01", 0, XKB_KEY_a},
      // French: the top row's first key types "a", the home row's "q".
      {"fr", 0, "AD01", 0, XKB_KEY_a},
      {"fr", 0, "AC01", 0, XKB_KEY_q},
      {"fr", 0, "AD02", 0, XKB_KEY_z},
      // German: Y and Z trade places.
      {"de", 0, "AD06", 0, XKB_KEY_z},
      {"de", 0, "AB01", 0, XKB_KEY_y},
      {"us,de", 0, "AD06", 0, XKB_KEY_y},
      {"us,de", 1, "AD06", 0, XKB_KEY_z},
      // Russian and Greek type no Latin letters: a US keyboard's, with Shift its capital.
      {"ru", 0, "AD05", 0, XKB_KEY_t},
      {"ru", 0, "AC01", 0, XKB_KEY_a},
      {"ru", 0, "AD05", 1, XKB_KEY_T},
      {"el", 0, "AD05", 0, XKB_KEY_t},
      // A digit stays itself.
      {"ru", 0, "AE01", 0, XKB_KEY_1},
      // With a Latin layout in the keymap, its letters: the French "a" beside Russian.
      {"ru,fr", 0, "AD01", 0, XKB_KEY_a},
      {"ru,fr", 1, "AD01", 0, XKB_KEY_a},
      {"us,ru", 1, "AD05", 0, XKB_KEY_t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " layout " + std::to_string(c.layout) + " " + c.place +
                 " level " + std::to_string(c.level));
    const ShortcutKeymap keymap = keymap_of(c.layouts);
    const xkb_keycode_t code = key(keymap, c.place);
    ASSERT_NE(code, XKB_KEYCODE_INVALID);
    EXPECT_EQ(keymap.shortcut_keysym(code, c.layout, c.level), c.shortcut);
  }
}

TEST_F(X11Keymap, LayoutsWithoutLatinLettersAreKnown) {
  EXPECT_TRUE(keymap_of("us").is_latin(0));
  EXPECT_TRUE(keymap_of("fr").is_latin(0));
  EXPECT_TRUE(keymap_of("de").is_latin(0));
  EXPECT_FALSE(keymap_of("ru").is_latin(0));
  EXPECT_FALSE(keymap_of("el").is_latin(0));
  const ShortcutKeymap both = keymap_of("us,ru");
  EXPECT_TRUE(both.is_latin(0));
  EXPECT_FALSE(both.is_latin(1));
}

TEST_F(X11Keymap, TheShortcutsAreGrabbedOnTheKeysThatTypeThemInTheLayoutInForce) {
  struct Case {
    const char* layouts;
    xkb_layout_index_t layout;
    const char* place;
    uint16_t modifiers;
    bool grabbed;
  };
  constexpr uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
  const Case cases[] = {
      // Ctrl+Q quits; Ctrl+A selects the page's text, which the page does itself.
      {"us", 0, "AD01", kCtrl, true},
      {"us", 0, "AC01", kCtrl, false},
      {"fr", 0, "AD01", kCtrl, false},
      {"fr", 0, "AC01", kCtrl, true},
      // Ctrl+W closes the tab: the key of "w" is the French "z" key on a US keyboard.
      {"fr", 0, "AB01", kCtrl, true},
      {"fr", 0, "AD02", kCtrl, false},
      // Ctrl+Y opens History; Ctrl+Z undoes in the page.
      {"de", 0, "AD06", kCtrl, false},
      {"de", 0, "AB01", kCtrl, true},
      {"us,de", 0, "AD06", kCtrl, true},
      {"us,de", 1, "AD06", kCtrl, false},
      {"us,de", 1, "AB01", kCtrl, true},
      // Ctrl+T on a Russian keyboard, and Ctrl+Shift+T.
      {"ru", 0, "AD05", kCtrl, true},
      {"ru", 0, "AD05", kCtrl | XCB_MOD_MASK_SHIFT, true},
      {"ru", 0, "AC01", kCtrl, false},
      {"us,ru", 1, "AD05", kCtrl, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " layout " + std::to_string(c.layout) + " " + c.place +
                 " modifiers " + std::to_string(c.modifiers));
    const ShortcutKeymap keymap = keymap_of(c.layouts);
    const xkb_keycode_t code = key(keymap, c.place);
    ASSERT_NE(code, XKB_KEYCODE_INVALID);
    const std::vector<KeyGrab> grabs = shortcut_grabs(keymap, c.layout);
    const KeyGrab wanted{static_cast<uint8_t>(code), c.modifiers};
    EXPECT_EQ(std::find(grabs.begin(), grabs.end(), wanted) != grabs.end(), c.grabbed);
  }
}

TEST_F(X11Keymap, TheControlKeysAreThoseThatHoldCtrlDown) {
  struct Case {
    const char* layouts;
    const char* options;
    std::vector<std::string> places;
  };
  const Case cases[] = {
      {"us", "", {"LCTL", "RCTL"}},
      {"ru", "", {"LCTL", "RCTL"}},
      // Caps Lock made a Ctrl; Ctrl and Caps Lock swapped.
      {"us", "ctrl:nocaps", {"CAPS", "LCTL", "RCTL"}},
      {"us", "ctrl:swapcaps", {"CAPS", "RCTL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " " + c.options);
    const xkb_rule_names names = {.rules = nullptr, .model = nullptr, .layout = c.layouts,
                                  .variant = nullptr, .options = c.options};
    KeymapRef keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(keymap, nullptr);
    std::vector<std::string> places;
    for (const uint8_t code : control_keys(keymap.get()))
      places.emplace_back(xkb_keymap_key_get_name(keymap.get(), code));
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, c.places);
  }
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
