#pragma once

// Dead keys and the Compose key, as other Linux programs read them: the keysyms a person types
// into a field run through the Compose table of their locale (libxkbcommon reads the same files
// as libX11, and the person's ~/.XCompose or $XCOMPOSEFILE), so a dead acute then "e", or
// Compose ' e, types "é". While a sequence is under way its keys type nothing; a sequence the
// table does not have is dropped with the key that broke it, as libX11 and GTK drop it. Keys
// held with a shortcut's modifier are no part of a sequence: they go on as they are and end the
// sequence under way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/base/result.h"

namespace orbitnest::appkit::draw::x11 {

// The locale whose Compose table a person gets: the first of $LC_ALL, $LC_CTYPE and $LANG that
// is set and not empty, else "C" (each given here, none for unset).
std::string compose_locale(const char* lc_all, const char* lc_ctype, const char* lang);
// The same read from the environment.
std::string compose_locale_from_environment();

struct ComposeTableUnref {
  void operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
};
using ComposeTableRef = std::unique_ptr<xkb_compose_table, ComposeTableUnref>;

// The table of a locale; an error naming the locale when it has none.
Result<ComposeTableRef> compose_table_for_locale(xkb_context* context, const std::string& locale);
// A table from the text of a Compose file; an error when the text is no such file.
Result<ComposeTableRef> compose_table_from_text(xkb_context* context, std::string_view text,
                                                const std::string& locale);

// What a typed key comes to.
struct ComposedKey {
  enum class Kind {
    // Not part of a sequence: the key types what it types.
    plain,
    // Started or went on with a sequence, or broke one: it types nothing.
    swallowed,
    // Ended a sequence: it types `text` (the sequence's keysym `keysym`, 0 when it has none).
    composed,
  };
  Kind kind = Kind::plain;
  std::string text;
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
  bool operator==(const ComposedKey&) const = default;
};

// The sequence under way on one keyboard. Without a table every key is plain.
class KeyComposer {
 public:
  KeyComposer() = default;
  explicit KeyComposer(ComposeTableRef table);
  KeyComposer(KeyComposer&&) noexcept;
  KeyComposer& operator=(KeyComposer&&) noexcept;
  ~KeyComposer();

  // A key pressed with its keysym; `shortcut` when a shortcut's modifier (Ctrl, Alt, Super) is held.
  ComposedKey press(xkb_keysym_t keysym, bool shortcut);
  // Forgets the sequence under way (the keyboard went to another window).
  void reset();
  bool composing() const;

 private:
  ComposeTableRef table_;
  xkb_compose_state* state_ = nullptr;
};

}  // namespace orbitnest::appkit::draw::x11
