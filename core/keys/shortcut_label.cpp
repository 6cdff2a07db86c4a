/*
 * Rewrites shortcut text meant for a Mac keyboard as a label for the chosen keyboard style. In mac
 * style the text comes back as it is. In pc style it is read first as words joined by "+", then as
 * leading glyphs, and the modifiers found are written in a fixed order before the key. Text that
 * neither reading accepts is returned unchanged.
 */
#include "core/keys/shortcut_label.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace orbitnest::keys {
namespace {

std::atomic<KeyStyle> g_style{KeyStyle::mac};

struct Modifiers {
  bool command = false;
  bool option = false;
  bool control = false;
  bool shift = false;
};

// Sets the flag a written modifier names; false for anything else.
bool take_modifier(std::string_view word, Modifiers& held) {
  if (word == "Cmd" || word == "Command" || word == "\u2318")
    return held.command = true;
  if (word == "Opt" || word == "Option" || word == "Alt" || word == "\u2325")
    return held.option = true;
  if (word == "Ctrl" || word == "Control" || word == "\u2303")
    return held.control = true;
  if (word == "Shift" || word == "\u21e7")
    return held.shift = true;
  return false;
}

struct Parsed {
  Modifiers held;
  // A view into the written text, so it must not outlive that text.
  std::string_view key;
};

// "Cmd+Opt+U" (a "+" key written as the last "+", as in "Cmd++").
std::optional<Parsed> parse_words(std::string_view written) {
  Parsed parsed;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = written.find('+', start);
    // A "+" right at start is the key itself: in "Cmd++" the search from 4 finds 4, so the key is
    // "+".
    if (plus == std::string_view::npos || plus == start)
      break;
    if (!take_modifier(written.substr(start, plus - start), parsed.held))
      break;
    start = plus + 1;
  }
  // Without a modifier or a key this reading fails; "⌘+" ends here and parse_glyphs then reads it
  // as Command with the key "+".
  if (start == 0 || start >= written.size())
    return std::nullopt;
  parsed.key = written.substr(start);
  return parsed;
}

// "⌘⇧T": the glyphs, then the key.
std::optional<Parsed> parse_glyphs(std::string_view written) {
  static constexpr std::string_view kGlyphs[] = {"\u2318", "\u2325", "\u2303", "\u21e7"};
  Parsed parsed;
  std::size_t start = 0;
  // Passes repeat until one finds no glyph, so "⇧⌘T" works too: Shift in the first pass, Command
  // in the second.
  for (bool found = true; found;) {
    found = false;
    for (std::string_view glyph : kGlyphs) {
      if (written.substr(start).starts_with(glyph)) {
        take_modifier(glyph, parsed.held);
        start += glyph.size();
        found = true;
      }
    }
  }
  if (start == 0 || start >= written.size())
    return std::nullopt;
  parsed.key = written.substr(start);
  return parsed;
}

}  // namespace

std::string shortcut_label(std::string_view written, KeyStyle style) {
  if (style == KeyStyle::mac)
    return std::string(written);
  std::optional<Parsed> parsed = parse_words(written);
  if (!parsed)
    parsed = parse_glyphs(written);
  if (!parsed)
    return std::string(written);
  const Modifiers& held = parsed->held;
  // Control+Tab is typed with Ctrl on both keyboards.
  const bool control_is_ctrl = parsed->key == "Tab" && !held.command;
  std::string out;
  // Cmd+Ctrl+Tab becomes "Super+Ctrl+Tab"; treating its Control as Ctrl would merge the two
  // modifiers into one.
  if (held.control && !control_is_ctrl)
    out += "Super+";
  if (held.command || (held.control && control_is_ctrl))
    out += "Ctrl+";
  if (held.option)
    out += "Alt+";
  if (held.shift)
    out += "Shift+";
  out += parsed->key;
  return out;
}

KeyStyle shown_key_style() {
  // Relaxed order is enough because no other data is published through this value.
  return g_style.load(std::memory_order_relaxed);
}

void set_shown_key_style(KeyStyle style) {
  g_style.store(style, std::memory_order_relaxed);
}

}  // namespace orbitnest::keys
