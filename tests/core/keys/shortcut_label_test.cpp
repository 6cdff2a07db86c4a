// Shortcut labels: written for a Mac keyboard, shown as a PC keyboard types them.

#include "core/keys/shortcut_label.h"

#include <gtest/gtest.h>

namespace orbitnest::keys {
namespace {

TEST(ShortcutLabel, PcKeyboardSpellsOutTheKeysItTypes) {
  struct Case {
    const char* written;
    const char* pc;
  };
  const Case cases[] = {
      {"Cmd+T", "Ctrl+T"},
      {"Cmd+Shift+T", "Ctrl+Shift+T"},
      {"Cmd+Opt+U", "Ctrl+Alt+U"},
      // The order is the main menu's: Super, Ctrl, Alt, Shift, whatever order was written.
      {"Cmd+Opt+Shift+S", "Ctrl+Alt+Shift+S"},
      {"Shift+Opt+Cmd+S", "Ctrl+Alt+Shift+S"},
      {"Cmd+[", "Ctrl+["},
      {"Cmd+R", "Ctrl+R"},
      {"Cmd+\\", "Ctrl+\\"},
      {"Cmd+,", "Ctrl+,"},
      {"Cmd++", "Ctrl++"},
      // Control is Super, but Control+Tab is typed with Ctrl on both keyboards.
      {"Ctrl+1", "Super+1"},
      {"Ctrl+1-9", "Super+1-9"},
      {"Ctrl+Tab", "Ctrl+Tab"},
      {"Ctrl+Shift+Tab", "Ctrl+Shift+Tab"},
      {"Cmd+Ctrl+F", "Super+Ctrl+F"},
      // The glyph form.
      {"\u2318T", "Ctrl+T"},
      {"\u2318\u21e7T", "Ctrl+Shift+T"},
      {"\u2325\u2318I", "Ctrl+Alt+I"},
      {"\u2303Tab", "Ctrl+Tab"},
      // Not a shortcut: kept as it is.
      {"", ""},
      {"Tab", "Tab"},
      {"Cmd+", "Cmd+"},
      {"\u2318", "\u2318"},
      {"Shift happens", "Shift happens"},
      {"Command Palette", "Command Palette"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_label(c.written, KeyStyle::pc), c.pc) << c.written;
    EXPECT_EQ(shortcut_label(c.written, KeyStyle::mac), c.written) << c.written;
  }
}

TEST(ShortcutLabel, TheProcessStyleIsWhatTheEntryChose) {
  const KeyStyle before = shown_key_style();
  set_shown_key_style(KeyStyle::pc);
  EXPECT_EQ(shortcut_label("Cmd+L"), "Ctrl+L");
  set_shown_key_style(KeyStyle::mac);
  EXPECT_EQ(shortcut_label("Cmd+L"), "Cmd+L");
  set_shown_key_style(before);
}

}  // namespace
}  // namespace orbitnest::keys
