#pragma once

// The desktop's input method (IBus, fcitx, ...) over XIM, as X programs speak to it: when
// $XMODIFIERS names one (@im=ibus), keys typed into a toolkit window go to it first; the text it
// is composing comes back to show at the caret (on the spot, underlined), the text it commits to
// be typed, and the keys it does not use to be handled as ever. Its candidate window is placed at
// the spot the caret is at. Without an input method named nothing of this runs; one named but not
// running (or not yet) is waited for without delaying anything: keys go straight on meanwhile.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

// The input method $XMODIFIERS names ("@im=ibus" names "ibus"); none when it names none (unset,
// empty, "@im=" or "@im=none").
std::optional<std::string> input_method_named(const char* xmodifiers);

// The text an input method is composing: its draw notices change a run of characters of it.
struct PreeditText {
  std::u32string text;
  // Where the caret stands, in characters from the start.
  std::size_t caret = 0;

  // Replaces `length` characters from `first` with `inserted` (UTF-8) and moves the caret; out of
  // range values are clamped.
  void change(std::size_t first, std::size_t length, std::string_view inserted, std::size_t new_caret);
  std::string utf8() const;
};

class X11InputMethod {
 public:
  struct Callbacks {
    // Text the input method committed in a window.
    std::function<void(xcb_window_t, const std::string&)> commit;
    // The text it composes in a window changed (empty when it is done), with the caret in it.
    std::function<void(xcb_window_t, const std::string&, std::size_t caret)> preedit;
    // A key it did not use, to be handled as if typed.
    std::function<void(const xcb_key_press_event_t&)> key;
  };

  // Starts speaking to the input method `name` on the connection (the answer comes as events).
  X11InputMethod(xcb_connection_t* conn, int screen, const std::string& name, Callbacks callbacks);
  ~X11InputMethod();
  X11InputMethod(const X11InputMethod&) = delete;
  X11InputMethod& operator=(const X11InputMethod&) = delete;

  // Every event of the connection passes here first; true when it was the input method's own.
  bool filter(xcb_generic_event_t* event);
  // The keyboard is in the top-level window `window` now (0: in none of ours).
  void focus(xcb_window_t window);
  // The window is going away.
  void forget(xcb_window_t window);
  // Sends a key typed in `window` to the input method; false when it goes straight on instead
  // (no input method yet, or none for that window yet).
  bool take_key(xcb_window_t window, const xcb_key_press_event_t& event);
  // The caret is at this point of the window (pixels from its top left, the baseline's height).
  void caret_at(xcb_window_t window, int16_t x, int16_t y);
  // The input method takes the window's keys (its input context for the window is made).
  bool listens(xcb_window_t window) const;
  // The window's input method is composing text.
  bool composing(xcb_window_t window) const;
  // Drops what the input method composes in the window (the person went to another field).
  void reset(xcb_window_t window);

  struct Context;

 private:
  void opened();
  void create_context(xcb_window_t window);
  Context* context_of(xcb_window_t window);
  Context* context_by_id(uint16_t id);
  std::string to_utf8(const char* text, std::size_t length) const;

  xcb_connection_t* conn_;
  struct Im;
  std::unique_ptr<Im> im_;
  Callbacks callbacks_;
  bool open_ = false;
  // The input method names the move of the caret's place (no answer awaited) among what it
  // takes.
  bool moves_spot_ = false;
  xcb_window_t focused_ = 0;
  std::map<xcb_window_t, std::unique_ptr<Context>> contexts_;
};

}  // namespace orbitnest::appkit::draw::x11
