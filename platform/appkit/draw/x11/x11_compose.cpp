/*
 * Feeds typed keysyms to libxkbcommon's Compose engine and says what each key comes to. A caller
 * picks a locale, builds a table from that locale's files or from given text, and hands it to a
 * KeyComposer, which owns the table and the raw compose state made from it. The state's status
 * after each feed decides whether a key is plain, swallowed or composed. A finished or broken
 * sequence resets the state, so the next key starts afresh.
 */
#include "platform/appkit/draw/x11/x11_compose.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orbitnest::appkit::draw::x11 {

std::string compose_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::string compose_locale_from_environment() {
  return compose_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

Result<ComposeTableRef> compose_table_for_locale(xkb_context* context, const std::string& locale) {
  ComposeTableRef table(xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS));
  if (!table) return Error("no Compose table for the locale \"" + locale + "\"");
  return table;
}

Result<ComposeTableRef> compose_table_from_text(xkb_context* context, std::string_view text,
                                                const std::string& locale) {
  ComposeTableRef table(xkb_compose_table_new_from_buffer(context, text.data(), text.size(), locale.c_str(),
                                                          XKB_COMPOSE_FORMAT_TEXT_V1,
                                                          XKB_COMPOSE_COMPILE_NO_FLAGS));
  if (!table) return Error("the Compose text for the locale \"" + locale + "\" could not be read");
  return table;
}

KeyComposer::KeyComposer(ComposeTableRef table) : table_(std::move(table)) {
  // If no state can be made, state_ stays null and press() treats every key as plain, just as
  // without a table.
  if (table_) state_ = xkb_compose_state_new(table_.get(), XKB_COMPOSE_STATE_NO_FLAGS);
}

// The state is a raw pointer, so the source must be left null or both destructors would release
// it.
KeyComposer::KeyComposer(KeyComposer&& other) noexcept
    : table_(std::move(other.table_)), state_(std::exchange(other.state_, nullptr)) {}

KeyComposer& KeyComposer::operator=(KeyComposer&& other) noexcept {
  if (this != &other) {
    if (state_ != nullptr) xkb_compose_state_unref(state_);
    table_ = std::move(other.table_);
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

KeyComposer::~KeyComposer() {
  if (state_ != nullptr) xkb_compose_state_unref(state_);
}

ComposedKey KeyComposer::press(xkb_keysym_t keysym, bool shortcut) {
  if (state_ == nullptr) return {};
  if (shortcut) {
    reset();
    return {};
  }
  // Modifier keysyms such as Shift are ignored by xkbcommon and leave the sequence as it was, so
  // one can be pressed between a dead key and its letter.
  if (xkb_compose_state_feed(state_, keysym) == XKB_COMPOSE_FEED_IGNORED) return {};
  switch (xkb_compose_state_get_status(state_)) {
    case XKB_COMPOSE_COMPOSING:
      return {.kind = ComposedKey::Kind::swallowed};
    case XKB_COMPOSE_CANCELLED:
      // As libX11 and GTK do: the sequence and the key that broke it type nothing.
      xkb_compose_state_reset(state_);
      return {.kind = ComposedKey::Kind::swallowed};
    case XKB_COMPOSE_COMPOSED: {
      ComposedKey key{.kind = ComposedKey::Kind::composed};
      char text[64] = {};
      const int size = xkb_compose_state_get_utf8(state_, text, sizeof(text));
      // The returned size is that of the full text, as with snprintf, even when the buffer cut it:
      // for 70 bytes the buffer holds 63 and a terminator, so 63 are taken.
      if (size > 0) key.text.assign(text, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(text) - 1));
      key.keysym = xkb_compose_state_get_one_sym(state_);
      xkb_compose_state_reset(state_);
      // A sequence that gives neither text nor a keysym gives nothing.
      if (key.text.empty() && key.keysym == XKB_KEY_NoSymbol) key.kind = ComposedKey::Kind::swallowed;
      return key;
    }
    case XKB_COMPOSE_NOTHING:
    default:
      return {};
  }
}

void KeyComposer::reset() {
  if (state_ != nullptr) xkb_compose_state_reset(state_);
}

bool KeyComposer::composing() const {
  return state_ != nullptr && xkb_compose_state_get_status(state_) == XKB_COMPOSE_COMPOSING;
}

}  // namespace orbitnest::appkit::draw::x11
