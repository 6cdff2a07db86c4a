#include "platform/appkit/draw/x11/x11_input_method.h"

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>
#include <xcb-imdkit/ximproto.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/base/text.h"

namespace orbitnest::appkit::draw::x11 {

std::optional<std::string> input_method_named(const char* xmodifiers) {
  if (xmodifiers == nullptr) return std::nullopt;
  const std::string_view modifiers(xmodifiers);
  const std::size_t at = modifiers.find("@im=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = modifiers.substr(at + 4);
  name = name.substr(0, name.find('@'));
  if (name.empty() || name == "none") return std::nullopt;
  return std::string(name);
}

namespace {

std::u32string scalars_of(std::string_view utf8) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    char32_t c = *p++;
    int more = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      more = 1;
    }
    for (; more > 0 && p < end; --more) c = (c << 6) | (*p++ & 0x3F);
    out.push_back(c);
  }
  return out;
}

std::string utf8_of(std::u32string_view scalars) {
  std::string out;
  for (char32_t c : scalars) {
    char buffer[8] = {};
    // A keysym of a Unicode character is the character with 0x1000000 added.
    const int size = xkb_keysym_to_utf8(c < 0x80 ? c : c + 0x1000000, buffer, sizeof(buffer));
    if (size > 1) out.append(buffer, static_cast<std::size_t>(size - 1));
  }
  return out;
}

void quiet(const char*, ...) {}

}  // namespace

void PreeditText::change(std::size_t first, std::size_t length, std::string_view inserted, std::size_t new_caret) {
  first = std::min(first, text.size());
  length = std::min(length, text.size() - first);
  text.replace(first, length, scalars_of(inserted));
  caret = std::min(new_caret, text.size());
}

std::string PreeditText::utf8() const { return utf8_of(text); }

struct X11InputMethod::Im {
  xcb_xim_t* xim = nullptr;
  // The windows whose input contexts were asked for, in the order asked: the server answers in
  // that order.
  std::deque<xcb_window_t> asked;
};

struct X11InputMethod::Context {
  xcb_window_t window = 0;
  // 0 until the input method made it.
  uint16_t id = 0;
  PreeditText preedit;
  std::optional<std::pair<int16_t, int16_t>> spot;
  // A place set as a value and not answered yet: the newest place asked for meanwhile waits in
  // `spot` and goes once it is, so at most one answer is ever awaited.
  bool spot_unanswered = false;
};

namespace {

X11InputMethod* self(void* user_data) { return static_cast<X11InputMethod*>(user_data); }

}  // namespace

X11InputMethod::X11InputMethod(xcb_connection_t* conn, int screen, const std::string& name, Callbacks callbacks)
    : conn_(conn), im_(std::make_unique<Im>()), callbacks_(std::move(callbacks)) {
  static std::once_flag compound_text;
  std::call_once(compound_text, [] { xcb_compound_text_init(); });
  const std::string modifiers = "@im=" + name;
  im_->xim = xcb_xim_create(conn, screen, modifiers.c_str());
  xcb_xim_set_log_handler(im_->xim, quiet);
  xcb_xim_set_use_utf8_string(im_->xim, true);
  xcb_xim_im_callback handlers{};
  handlers.forward_event = [](xcb_xim_t*, xcb_xic_t, xcb_key_press_event_t* event, void* user_data) {
    if (self(user_data)->callbacks_.key) self(user_data)->callbacks_.key(*event);
  };
  handlers.commit_string = [](xcb_xim_t*, xcb_xic_t ic, uint32_t flag, char* text, uint32_t length,
                              uint32_t* keysyms, size_t keysym_count, void* user_data) {
    X11InputMethod& me = *self(user_data);
    Context* context = me.context_by_id(ic);
    if (context == nullptr || !me.callbacks_.commit) return;
    std::string committed;
    if ((flag & XCB_XIM_LOOKUP_CHARS) && text != nullptr && length > 0) {
      committed = me.to_utf8(text, length);
    } else if ((flag & XCB_XIM_LOOKUP_KEYSYM) && keysyms != nullptr) {
      for (size_t i = 0; i < keysym_count; ++i) {
        char buffer[16] = {};
        if (xkb_keysym_to_utf8(keysyms[i], buffer, sizeof(buffer)) > 1) committed += buffer;
      }
    }
    if (!committed.empty()) me.callbacks_.commit(context->window, committed);
  };
  handlers.preedit_draw = [](xcb_xim_t*, xcb_xic_t ic, xcb_im_preedit_draw_fr_t* frame, void* user_data) {
    X11InputMethod& me = *self(user_data);
    Context* context = me.context_by_id(ic);
    if (context == nullptr) return;
    // Status bit 1: the notice carries no text (the run is deleted).
    const bool no_text = (frame->status & 1) != 0;
    const std::string inserted =
        no_text ? std::string()
                : me.to_utf8(reinterpret_cast<const char*>(frame->preedit_string), frame->length_of_preedit_string);
    context->preedit.change(frame->chg_first, frame->chg_length, inserted, frame->caret);
    if (me.callbacks_.preedit) me.callbacks_.preedit(context->window, context->preedit.utf8(), context->preedit.caret);
  };
  handlers.preedit_caret = [](xcb_xim_t*, xcb_xic_t ic, xcb_im_preedit_caret_fr_t* frame, void* user_data) {
    X11InputMethod& me = *self(user_data);
    Context* context = me.context_by_id(ic);
    if (context == nullptr) return;
    context->preedit.caret = std::min<std::size_t>(frame->position, context->preedit.text.size());
    if (me.callbacks_.preedit) me.callbacks_.preedit(context->window, context->preedit.utf8(), context->preedit.caret);
  };
  handlers.preedit_done = [](xcb_xim_t*, xcb_xic_t ic, void* user_data) {
    X11InputMethod& me = *self(user_data);
    Context* context = me.context_by_id(ic);
    if (context == nullptr) return;
    const bool had_text = !context->preedit.text.empty();
    context->preedit = {};
    if (had_text && me.callbacks_.preedit) me.callbacks_.preedit(context->window, "", 0);
  };
  handlers.disconnected = [](xcb_xim_t*, void* user_data) {
    // The input method went away; the contexts went with it. One that starts again is spoken
    // to anew (the library watches for it).
    X11InputMethod& me = *self(user_data);
    me.open_ = false;
    me.im_->asked.clear();
    for (auto& [window, context] : me.contexts_) {
      if (!context->preedit.text.empty() && me.callbacks_.preedit) me.callbacks_.preedit(window, "", 0);
    }
    me.contexts_.clear();
  };
  xcb_xim_set_im_callback(im_->xim, &handlers, this);
  // Waits for the input method when it is not there yet: the library hears when it comes.
  xcb_xim_open(im_->xim, [](xcb_xim_t*, void* user_data) { self(user_data)->opened(); }, true, this);
}

X11InputMethod::~X11InputMethod() {
  xcb_xim_close(im_->xim);
  xcb_xim_destroy(im_->xim);
}

bool X11InputMethod::filter(xcb_generic_event_t* event) { return xcb_xim_filter_event(im_->xim, event); }

void X11InputMethod::opened() {
  open_ = true;
  moves_spot_ = xcb_xim_support_extension(im_->xim, XCB_XIM_EXTENSION, XCB_XIM_EXT_MOVE);
  if (focused_ != 0) create_context(focused_);
}

void X11InputMethod::create_context(xcb_window_t window) {
  if (!open_ || contexts_.contains(window)) return;
  auto context = std::make_unique<Context>();
  context->window = window;
  // On the spot: the text being composed is drawn by the field itself; the status by nobody.
  uint32_t style = XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing;
  xcb_point_t spot{0, 0};
  xcb_xim_nested_list preedit = xcb_xim_create_nested_list(im_->xim, XCB_XIM_XNSpotLocation, &spot, nullptr);
  const bool asked = xcb_xim_create_ic(
      im_->xim,
      [](xcb_xim_t* xim, xcb_xic_t ic, void* user_data) {
        X11InputMethod& me = *self(user_data);
        if (me.im_->asked.empty()) return;
        const xcb_window_t window = me.im_->asked.front();
        me.im_->asked.pop_front();
        Context* context = me.context_of(window);
        if (ic == 0) {
          // Refused: the window's keys go straight on.
          me.contexts_.erase(window);
          return;
        }
        if (context == nullptr) {
          xcb_xim_destroy_ic(xim, ic, nullptr, nullptr);
          return;
        }
        context->id = ic;
        if (me.focused_ == window) xcb_xim_set_ic_focus(xim, ic);
        if (auto spot = std::exchange(context->spot, std::nullopt)) me.caret_at(window, spot->first, spot->second);
      },
      this, XCB_XIM_XNInputStyle, &style, XCB_XIM_XNClientWindow, &window, XCB_XIM_XNFocusWindow, &window,
      XCB_XIM_XNPreeditAttributes, &preedit, nullptr);
  std::free(preedit.data);
  if (!asked) return;
  im_->asked.push_back(window);
  contexts_[window] = std::move(context);
}

X11InputMethod::Context* X11InputMethod::context_of(xcb_window_t window) {
  auto it = contexts_.find(window);
  return it == contexts_.end() ? nullptr : it->second.get();
}

X11InputMethod::Context* X11InputMethod::context_by_id(uint16_t id) {
  for (auto& [window, context] : contexts_) {
    if (context->id == id && id != 0) return context.get();
  }
  return nullptr;
}

void X11InputMethod::focus(xcb_window_t window) {
  if (window == focused_) return;
  if (Context* old = context_of(focused_); old != nullptr && old->id != 0) xcb_xim_unset_ic_focus(im_->xim, old->id);
  focused_ = window;
  if (window == 0 || !open_) return;
  Context* context = context_of(window);
  if (context == nullptr) {
    create_context(window);
  } else if (context->id != 0) {
    xcb_xim_set_ic_focus(im_->xim, context->id);
  }
}

void X11InputMethod::forget(xcb_window_t window) {
  if (focused_ == window) focused_ = 0;
  auto it = contexts_.find(window);
  if (it == contexts_.end()) return;
  if (open_ && it->second->id != 0) xcb_xim_destroy_ic(im_->xim, it->second->id, nullptr, nullptr);
  contexts_.erase(it);
}

bool X11InputMethod::take_key(xcb_window_t window, const xcb_key_press_event_t& event) {
  if (!open_) return false;
  Context* context = context_of(window);
  if (context == nullptr) {
    create_context(window);
    return false;
  }
  if (context->id == 0) return false;
  xcb_key_press_event_t copy = event;
  return xcb_xim_forward_event(im_->xim, context->id, &copy);
}

void X11InputMethod::caret_at(xcb_window_t window, int16_t x, int16_t y) {
  Context* context = context_of(window);
  if (context == nullptr) return;
  if (context->id == 0 || context->spot_unanswered) {
    context->spot = {x, y};
    return;
  }
  // An input method that takes moves follows one at once, unanswered.
  if (moves_spot_) xcb_xim_ext_move(im_->xim, context->id, x, y);
  // While a word is being composed its candidate window is already open, and the keys that go
  // on composing it must not queue behind an answer a busy input method (IBus) may only send
  // once something else wakes it: the place is set as a value only between words.
  if (composing(window)) return;
  // Every input method takes the place as a value, and some only so: IBus names the move among
  // what it takes and ignores it, and its candidate window would stay wherever another
  // program's field last put it. The keys typed after a value wait in the library's queue for
  // its answer, which a busy input method may be slow to send: one place is asked at a time,
  // the newest since going after the answer, so the keys wait behind one answer at most.
  xcb_point_t spot{x, y};
  xcb_xim_nested_list preedit = xcb_xim_create_nested_list(im_->xim, XCB_XIM_XNSpotLocation, &spot, nullptr);
  context->spot_unanswered = xcb_xim_set_ic_values(
      im_->xim, context->id,
      [](xcb_xim_t*, xcb_xic_t ic, void* user_data) {
        X11InputMethod& me = *self(user_data);
        Context* answered = me.context_by_id(ic);
        if (answered == nullptr) return;
        answered->spot_unanswered = false;
        if (auto next = std::exchange(answered->spot, std::nullopt))
          me.caret_at(answered->window, next->first, next->second);
      },
      this, XCB_XIM_XNPreeditAttributes, &preedit, nullptr);
  std::free(preedit.data);
}

bool X11InputMethod::listens(xcb_window_t window) const {
  auto it = contexts_.find(window);
  return open_ && it != contexts_.end() && it->second->id != 0;
}

bool X11InputMethod::composing(xcb_window_t window) const {
  auto it = contexts_.find(window);
  return it != contexts_.end() && !it->second->preedit.text.empty();
}

void X11InputMethod::reset(xcb_window_t window) {
  Context* context = context_of(window);
  if (context == nullptr || context->id == 0 || context->preedit.text.empty()) return;
  context->preedit = {};
  xcb_xim_reset_ic(im_->xim, context->id, nullptr, nullptr);
}

std::string X11InputMethod::to_utf8(const char* text, std::size_t length) const {
  if (xcb_xim_get_encoding(im_->xim) == XCB_XIM_UTF8_STRING) return std::string(text, length);
  std::size_t size = 0;
  char* converted = xcb_compound_text_to_utf8(text, length, &size);
  if (converted == nullptr) return {};
  std::string out(converted, size);
  std::free(converted);
  return out;
}

}  // namespace orbitnest::appkit::draw::x11
