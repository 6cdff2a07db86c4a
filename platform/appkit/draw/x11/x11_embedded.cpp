#include "platform/appkit/draw/x11/x11_embedded.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <xcb/shape.h>

#include "platform/appkit/draw/x11/x11_focus.h"

namespace orbitnest::appkit::draw::x11 {

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// A property's bytes ("" when it is missing); frees the reply.
std::string text_of(xcb_get_property_reply_t* reply) {
  std::string out;
  if (reply != nullptr && reply->format == 8) {
    out.assign(static_cast<const char*>(xcb_get_property_value(reply)),
               static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return out;
}

uint32_t cardinal_of(xcb_get_property_reply_t* reply) {
  uint32_t out = 0;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&out, xcb_get_property_value(reply), 4);
  std::free(reply);
  return out;
}

constexpr uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
// Each grab also with Caps Lock and Num Lock on, which X counts as modifiers too.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

bool is_focus_into_child(uint8_t detail) {
  return detail == XCB_NOTIFY_DETAIL_VIRTUAL || detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
}

}  // namespace

struct X11EmbeddedWindows::Embedded {
  xcb_window_t engine = 0;
  xcb_window_t holder = 0;
  // The toolkit X window it is in now; the parking window while no view shows it.
  xcb_window_t top = 0;
  bool mapped = false;
  bool wants_focus = false;
  xcb_rectangle_t geometry{0, 0, 0, 0};
  std::vector<xcb_rectangle_t> shape;
  bool shaped = false;
  // A click on it gives it the keyboard while it does not have it.
  bool button_grabbed = false;
  // Its program is to think it in sight even while unmapped (see hold_in_sight).
  bool held_in_sight = false;
  // Unmapped, its program was told it is in sight all the same.
  bool told_seen = false;
  // A window of ours over it in its holder, showing the picture it showed as it was covered.
  xcb_window_t cover = 0;
  // The server says no other window hides any of its holder, on the screen or off it.
  bool holder_unobscured = false;
  // Activations of it asked of its program and not answered yet; until when the last one may
  // still take the keyboard for it; and whether it did.
  int activations_asked = 0;
  std::chrono::steady_clock::time_point activation_until;
  bool activation_took_keyboard = false;
};

struct X11EmbeddedWindows::Top {
  xcb_window_t sink = 0;
  bool has_origin = false;
  NSPoint origin;
  bool shortcuts_grabbed = false;
};

struct X11EmbeddedWindows::Candidate {
  xcb_window_t id = 0;
  int pid = 0;
  std::string title;
  std::string role;
  // The hidden holder it waits in, out of the window manager's hands, until a search takes it:
  // one made by the engine's connection that shows its pages. 0 while it is on the root.
  xcb_window_t holder = 0;
};

struct X11EmbeddedWindows::Search {
  EmbeddedWindowQuery query;
  Clock::time_point deadline;
  std::function<void(uint64_t)> found;
};

X11EmbeddedWindows::X11EmbeddedWindows(xcb_connection_t* conn, xcb_window_t root,
                                       bool shares_images)
    : conn_(conn), root_(root), pictures_(conn, shares_images) {
  net_wm_name_ = intern_atom(conn, "_NET_WM_NAME");
  net_wm_pid_ = intern_atom(conn, "_NET_WM_PID");
  utf8_string_ = intern_atom(conn, "UTF8_STRING");
  wm_window_role_ = intern_atom(conn, "WM_WINDOW_ROLE");
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
  shape_ = shape != nullptr && shape->present;
  parking_ = xcb_generate_id(conn);
  const uint32_t values[] = {1};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, parking_, root, -100, -100, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    values);
  notices_ = std::make_unique<EngineNotices>(conn, root, parking_);
  // Top-level windows of other programs, as they appear.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, root), nullptr);
  const uint32_t mask = (attributes != nullptr ? attributes->your_event_mask : 0) |
                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_setup_t* setup = xcb_get_setup(conn);
  own_id_base_ = setup->resource_id_base;
  own_id_mask_ = setup->resource_id_mask;
  xcb_flush(conn);
}

X11EmbeddedWindows::~X11EmbeddedWindows() {
  if (embedded_window_host() == this)
    set_embedded_window_host(nullptr);
}

void X11EmbeddedWindows::find_window(const EmbeddedWindowQuery& query,
                                     std::chrono::milliseconds timeout,
                                     std::function<void(uint64_t)> found) {
  auto search = std::make_unique<Search>();
  search->query = query;
  search->deadline = Clock::now() + timeout;
  search->found = std::move(found);
  notices_->watch_process(query.pid);
  searches_.push_back(std::move(search));
  // Windows that were there before the search began (their titles may already say it).
  auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
  if (tree != nullptr) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      if (!candidates_.contains(children[i]) && !embedded_.contains(children[i]) &&
          !is_ours(children[i]))
        watch_candidate(children[i]);
    }
    std::free(tree);
  }
  // What every window says now: a title set before its notices were asked for came with none.
  std::vector<Candidate*> all;
  for (auto& [id, candidate] : candidates_)
    all.push_back(candidate.get());
  read_properties(all);
  std::vector<xcb_window_t> ids;
  for (const auto& [id, candidate] : candidates_)
    ids.push_back(id);
  for (xcb_window_t id : ids) {
    if (auto it = candidates_.find(id); it != candidates_.end())
      check_candidate(*it->second);
  }
}

void X11EmbeddedWindows::watch_candidate(xcb_window_t window) {
  auto candidate = std::make_unique<Candidate>();
  candidate->id = window;
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
  candidates_[window] = std::move(candidate);
}

void X11EmbeddedWindows::read_properties(const std::vector<Candidate*>& candidates) {
  // All asked at once, then all read: one round trip however many windows there are.
  struct Asked {
    xcb_get_property_cookie_t pid, name, old_name, role;
  };
  std::vector<Asked> asked;
  for (Candidate* c : candidates) {
    asked.push_back({xcb_get_property(conn_, 0, c->id, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                     xcb_get_property(conn_, 0, c->id, net_wm_name_, utf8_string_, 0, 1024),
                     xcb_get_property(conn_, 0, c->id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024),
                     xcb_get_property(conn_, 0, c->id, wm_window_role_, XCB_ATOM_STRING, 0, 1024)});
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = *candidates[i];
    c.pid = static_cast<int>(cardinal_of(xcb_get_property_reply(conn_, asked[i].pid, nullptr)));
    c.title = text_of(xcb_get_property_reply(conn_, asked[i].name, nullptr));
    const std::string old_name = text_of(xcb_get_property_reply(conn_, asked[i].old_name, nullptr));
    if (c.title.empty())
      c.title = old_name;
    c.role = text_of(xcb_get_property_reply(conn_, asked[i].role, nullptr));
  }
}

void X11EmbeddedWindows::check_candidate(Candidate& c) {
  // A dialog of a page is no page.
  if (dialogs_.contains(c.id))
    return;
  for (auto it = searches_.begin(); it != searches_.end(); ++it) {
    const EmbeddedWindowQuery& q = (*it)->query;
    if (c.pid == 0 || c.pid != q.pid)
      continue;
    const bool matches =
        q.title_prefix.empty()
            ? (!q.roles.empty() ? std::find(q.roles.begin(), q.roles.end(), c.role) != q.roles.end()
                                : true)
            : c.title.starts_with(q.title_prefix);
    if (!matches)
      continue;
    std::unique_ptr<Search> search = std::move(*it);
    searches_.erase(it);
    take(c, *search);
    return;
  }
}

xcb_window_t X11EmbeddedWindows::make_holder() {
  const xcb_window_t holder = xcb_generate_id(conn_);
  // No background of its own: nothing flashes between the engine's frames.
  // And it hears whether other windows hide it, which a picture of it would show.
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                       XCB_EVENT_MASK_FOCUS_CHANGE |
                                                       XCB_EVENT_MASK_VISIBILITY_CHANGE};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, holder, parking_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  return holder;
}

// The longest the keys typed after a key wait for the window that key asked the engine for.
constexpr auto kWindowAwaitTime = std::chrono::seconds(5);

void X11EmbeddedWindows::expect_window() {
  if (!awaiting_window())
    windows_expected_ = 0;
  ++windows_expected_;
  windows_expected_until_ = Clock::now() + kWindowAwaitTime;
}

bool X11EmbeddedWindows::awaiting_window() const {
  return windows_expected_ > 0 && Clock::now() < windows_expected_until_;
}

void X11EmbeddedWindows::keep_keys_until(Clock::time_point until) {
  if (Clock::now() < keys_kept_until_ || until <= Clock::now()) {
    keys_kept_until_ = until;
    return;
  }
  // Only keys typed into an embedded window bypass the toolkit: when the toolkit's own window or
  // another program has the keyboard, it stays where it is.
  // The engine may give the keyboard to a window inside its own.
  if (focus_within(conn_, [this](xcb_window_t window) { return embedded_.contains(window); }))
    keys_kept_until_ = until;
}

bool X11EmbeddedWindows::keeping_keys() const {
  if (Clock::now() < keys_kept_until_)
    return true;
  return std::any_of(embedded_.begin(), embedded_.end(), [this](const auto& entry) {
    return activation_may_take_keyboard(*entry.second);
  });
}

// The longest an activation is waited for: an engine that never answers keeps no keys for ever.
constexpr auto kActivationAwaitTime = std::chrono::seconds(10);
// How long after its answer the program may still take the keyboard for its window: it asks the
// X server for it on a connection of its own, which may come after the answer. A window manager
// that runs is asked instead, and gives nothing to a window it does not manage.
constexpr auto kActivationFocusTime = std::chrono::seconds(1);

void X11EmbeddedWindows::expect_activation(uint64_t handle) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  ++e.activations_asked;
  e.activation_until = Clock::now() + kActivationAwaitTime;
  e.activation_took_keyboard = false;
  // Taken before the program is asked: it may act on the question before the display's next
  // look at what to keep.
  if (activation_may_take_keyboard(e) && on_keys_to_keep)
    on_keys_to_keep();
}

void X11EmbeddedWindows::activation_answered(uint64_t handle) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  if (e.activations_asked > 0)
    --e.activations_asked;
  if (e.activations_asked > 0)
    return;
  const auto now = Clock::now();
  e.activation_until =
      e.activation_took_keyboard ? now : std::min(e.activation_until, now + kActivationFocusTime);
}

bool X11EmbeddedWindows::activation_may_take_keyboard(const Embedded& e) const {
  // Only while a toolkit's field has the keyboard in the window that shows it: a page that has
  // it, or is to have it, takes the keys itself.
  return Clock::now() < e.activation_until && !e.wants_focus && e.top != parking_ &&
         e.top == focused_top_ && focused_engine_ != e.engine;
}

void X11EmbeddedWindows::park(Candidate& c) {
  // The engine maps a page's window as soon as it has made it, and a window manager would frame
  // it on the screen, give it the keyboard and show it blank over everything until a search
  // finds it by its title: keys typed meanwhile would go to that page. Kept from the manager
  // (it never manages an override-redirect window, even for a map it was asked before) and put
  // out of sight before the engine maps it, it shows nowhere until a view shows it.
  const uint32_t unmanaged = 1;
  xcb_change_window_attributes(conn_, c.id, XCB_CW_OVERRIDE_REDIRECT, &unmanaged);
  c.holder = make_holder();
  return_keyboard_from(c.id);
  xcb_reparent_window(conn_, c.id, c.holder, 0, 0);
  xcb_flush(conn_);
  if (windows_expected_ > 0)
    --windows_expected_;
}

void X11EmbeddedWindows::unpark_dialog(Candidate& c) {
  // A window parked before it said whose dialog it is shows as a dialog after all, where the
  // window manager puts it: given back to the screen as the window manager's to manage.
  if (c.holder == 0 || !dialogs_.contains(c.id))
    return;
  auto* attributes =
      xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, c.id), nullptr);
  const bool mapped = attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  if (mapped)
    xcb_unmap_window(conn_, c.id);
  const uint32_t managed = 0;
  xcb_change_window_attributes(conn_, c.id, XCB_CW_OVERRIDE_REDIRECT, &managed);
  xcb_reparent_window(conn_, c.id, root_, 0, 0);
  if (mapped)
    xcb_map_window(conn_, c.id);
  xcb_destroy_window(conn_, c.holder);
  c.holder = 0;
  xcb_flush(conn_);
}

void X11EmbeddedWindows::return_keyboard_from(xcb_window_t engine) {
  // A window manager may have given the new window the keyboard, to fall back to the screen when
  // the window leaves its frame; the manager would then pick a window of its own choosing (or
  // none) at the same time as the toolkit takes the keyboard back. Taken back first, it never
  // falls.
  if (auto* focus = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)) {
    if (focus->focus == engine && tops_.contains(last_top_))
      xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, keyboard_window(last_top_),
                          XCB_CURRENT_TIME);
    std::free(focus);
  }
}

void X11EmbeddedWindows::take(Candidate& c, Search& search) {
  const xcb_window_t engine = c.id;
  const xcb_window_t parked_in = c.holder;
  candidates_.erase(engine);
  engine_clients_.insert(client_of(engine));
  auto e = std::make_unique<Embedded>();
  e->engine = engine;
  e->holder = parked_in != 0 ? parked_in : make_holder();
  e->top = parking_;
  return_keyboard_from(engine);
  if (parked_in == 0) {
    xcb_reparent_window(conn_, engine, e->holder, 0, 0);
    // The engine's first window is not parked: it is out of sight from here.
    if (windows_expected_ > 0)
      --windows_expected_;
  }
  // A window manager that framed it lets it go when it leaves the frame; ours are never framed.
  xcb_map_window(conn_, engine);
  tell_hidden(*e);
  xcb_flush(conn_);
  embedded_[engine] = std::move(e);
  // A new window of the engine's activates itself: the keyboard, now on it or fallen back to the
  // screen as it left for the holder, goes back to the toolkit window that had it.
  if (auto* focus = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)) {
    const xcb_window_t now = focus->focus;
    std::free(focus);
    if ((now == engine || now == root_ || now == XCB_NONE || now == XCB_INPUT_FOCUS_POINTER_ROOT) &&
        tops_.contains(last_top_))
      settle_focus(last_top_, 0);
  }
  search.found(engine);
}

void X11EmbeddedWindows::focus_window(uint64_t handle, bool focus) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  if (focus) {
    for (auto& [id, other] : embedded_)
      other->wants_focus = false;
    e.wants_focus = true;
    if (e.mapped && focused_top_ == e.top && focused_engine_ != e.engine)
      give_focus_now(e);
    return;
  }
  e.wants_focus = false;
  // Asked of the server, not only of what its notices said: keys typed into the toolkit's field
  // must never go on to the page.
  bool has_it = focused_engine_ == e.engine;
  if (auto* now = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)) {
    has_it = has_it || now->focus == e.engine || now->focus == e.holder;
    std::free(now);
  }
  const xcb_window_t top = e.top != parking_ ? e.top : last_top_;
  if (has_it && tops_.contains(top)) {
    focused_engine_ = 0;
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, keyboard_window(top), XCB_CURRENT_TIME);
    xcb_flush(conn_);
  }
}

void X11EmbeddedWindows::give_focus_now(Embedded& e) {
  // The program ignores its window while its dialog shows: the keyboard is the dialog's.
  const xcb_window_t dialog = dialog_over(e.top);
  xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, dialog != 0 ? dialog : e.engine,
                      XCB_CURRENT_TIME);
  xcb_flush(conn_);
}

void X11EmbeddedWindows::check_dialog(xcb_window_t window) {
  auto* reply = xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
      nullptr);
  xcb_window_t owner = 0;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&owner, xcb_get_property_value(reply), 4);
  std::free(reply);
  auto it = embedded_.find(owner);
  if (it == embedded_.end())
    return;
  const xcb_window_t top = it->second->top != parking_ ? it->second->top : last_top_;
  if (!tops_.contains(top))
    return;
  // A window manager keeps a dialog above the window it is for, sends a click on that window to
  // the dialog, gives the dialog the keyboard as it shows and gives it back as it goes; but only
  // for a window it manages, which an embedded one no longer is.
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                      XCB_ATOM_WINDOW, 32, 1, &top);
  xcb_flush(conn_);
  dialogs_[window].top = top;
}

xcb_window_t X11EmbeddedWindows::dialog_over(xcb_window_t top) const {
  for (const auto& [window, dialog] : dialogs_) {
    if (dialog.top == top && dialog.shown)
      return window;
  }
  return 0;
}

void X11EmbeddedWindows::dialog_shown(xcb_window_t window, bool shown) {
  auto it = dialogs_.find(window);
  if (it == dialogs_.end() || it->second.shown == shown)
    return;
  it->second.shown = shown;
  const xcb_window_t top = it->second.top;
  auto* focus = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
  const xcb_window_t now = focus != nullptr ? focus->focus : XCB_NONE;
  std::free(focus);
  const bool nowhere = now == XCB_NONE || now == XCB_INPUT_FOCUS_POINTER_ROOT || now == root_;
  if (shown) {
    // The window manager may not give it the keyboard (the window it was for is none of its):
    // it takes it from its toolkit window, once it is on the screen.
    if (focused_top_ != top && !nowhere)
      return;
    auto* attributes =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (viewable) {
      xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
      xcb_flush(conn_);
    }
    return;
  }
  // It went: the keyboard, fallen or given back to its toolkit window, goes to the page.
  if (tops_.contains(top) &&
      (nowhere || now == window || now == top || now == keyboard_window(top)))
    settle_focus(top, 0);
}

void X11EmbeddedWindows::forget_dialog(xcb_window_t window) {
  dialog_shown(window, false);
  dialogs_.erase(window);
}

void X11EmbeddedWindows::settle_focus(xcb_window_t top, xcb_window_t focused_now) {
  focused_top_ = last_top_ = top;
  focused_engine_ = 0;
  if (const xcb_window_t dialog = dialog_over(top); dialog != 0) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, dialog, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    return;
  }
  for (auto& [id, e] : embedded_) {
    if (e->top == top && e->mapped && e->wants_focus) {
      give_focus_now(*e);
      return;
    }
  }
  // The toolkit keeps it, on the sink, so keys do not go to the window under the pointer.
  const xcb_window_t sink = keyboard_window(top);
  if (focused_now != sink) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, sink, XCB_CURRENT_TIME);
    xcb_flush(conn_);
  }
  for (auto& [id, e] : embedded_)
    update_button_grab(*e);
}

void X11EmbeddedWindows::update_button_grab(Embedded& e) {
  const bool grab = focused_engine_ != e.engine;
  if (grab == e.button_grabbed)
    return;
  if (grab) {
    xcb_grab_button(conn_, 0, e.holder, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY,
                    XCB_MOD_MASK_ANY);
  } else {
    xcb_ungrab_button(conn_, XCB_BUTTON_INDEX_ANY, e.holder, XCB_MOD_MASK_ANY);
  }
  e.button_grabbed = grab;
}

X11EmbeddedWindows::Top& X11EmbeddedWindows::top_record(xcb_window_t top) {
  Top& t = tops_[top];
  if (t.sink == 0) {
    t.sink = xcb_generate_id(conn_);
    const uint32_t values[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                               XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(conn_, 0, t.sink, top, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(conn_, t.sink);
    // Had the window the keyboard itself, the sink takes it now.
    if (focused_top_ == top && focused_engine_ == 0)
      xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, t.sink, XCB_CURRENT_TIME);
  }
  return t;
}

xcb_window_t X11EmbeddedWindows::keyboard_window(xcb_window_t top) const {
  if (const xcb_window_t dialog = dialog_over(top); dialog != 0)
    return dialog;
  auto it = tops_.find(top);
  return it != tops_.end() && it->second.sink != 0 ? it->second.sink : top;
}

xcb_window_t X11EmbeddedWindows::toolkit_window_for(xcb_window_t window) const {
  for (const auto& [top, t] : tops_) {
    if (t.sink == window)
      return top;
  }
  return window;
}

void X11EmbeddedWindows::release_window(uint64_t handle) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  if (focused_engine_ == e.engine && e.top != parking_) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, keyboard_window(e.top), XCB_CURRENT_TIME);
    focused_engine_ = 0;
  }
  remove_cover(e);
  // The engine's window stays in the parked holder until its program closes it.
  xcb_unmap_window(conn_, e.holder);
  xcb_reparent_window(conn_, e.holder, parking_, 0, 0);
  e.top = parking_;
  e.mapped = false;
  e.wants_focus = false;
  tell_hidden(e);
  xcb_flush(conn_);
}

std::shared_ptr<const Bitmap> X11EmbeddedWindows::picture_of(uint64_t handle) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end() || !it->second->mapped)
    return nullptr;
  const Embedded& e = *it->second;
  const int width = e.geometry.width, height = e.geometry.height;
  // X gives a window's pixels only where the window is on the screen: a browser window partly
  // past the screen's edge must still show the rest of its page, so only that part is read.
  const auto place_cookie = xcb_translate_coordinates(conn_, e.engine, root_, 0, 0);
  const auto root_cookie = xcb_get_geometry(conn_, root_);
  auto* place = xcb_translate_coordinates_reply(conn_, place_cookie, nullptr);
  auto* root = xcb_get_geometry_reply(conn_, root_cookie, nullptr);
  if (place == nullptr || root == nullptr) {
    std::free(place);
    std::free(root);
    return nullptr;
  }
  const int left = std::max(0, -place->dst_x), top = std::max(0, -place->dst_y);
  const int right = std::min(width, root->width - place->dst_x),
            bottom = std::min(height, root->height - place->dst_y);
  std::free(place);
  std::free(root);
  if (right <= left || bottom <= top)
    return nullptr;
  const int shown_width = right - left, shown_height = bottom - top;
  auto* reply = xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, e.engine, static_cast<int16_t>(left),
                    static_cast<int16_t>(top), static_cast<uint16_t>(shown_width),
                    static_cast<uint16_t>(shown_height), ~0u),
      nullptr);
  if (reply == nullptr)
    return nullptr;
  auto picture = std::make_shared<Bitmap>();
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
  // Deep colour only: 32 bits a pixel, blue first, as the engine's windows are made.
  if ((reply->depth == 24 || reply->depth == 32) &&
      length == static_cast<std::size_t>(shown_width) * shown_height * 4) {
    picture->width = width;
    picture->height = height;
    // Off the screen nothing is seen; white, as most pages are, should the window come back.
    picture->pixels.assign(static_cast<std::size_t>(width) * height, 0xFFFFFFFFu);
    const auto* rows = static_cast<const uint32_t*>(static_cast<const void*>(xcb_get_image_data(reply)));
    for (int y = 0; y < shown_height; ++y) {
      uint32_t* row = picture->pixels.data() + static_cast<std::size_t>(top + y) * width + left;
      for (int x = 0; x < shown_width; ++x)
        row[x] = rows[static_cast<std::size_t>(y) * shown_width + x] | 0xFF000000u;
    }
  }
  std::free(reply);
  if (picture->pixels.empty())
    return nullptr;
  return picture;
}

void X11EmbeddedWindows::tell_position(const Embedded& e) {
  auto top = tops_.find(e.top);
  if (top == tops_.end() || !top->second.has_origin)
    return;
  const NSPoint origin = top->second.origin;
  // A synthetic notice gives the place on the screen, as a window manager tells its windows.
  xcb_configure_notify_event_t event{};
  event.response_type = XCB_CONFIGURE_NOTIFY;
  event.event = e.engine;
  event.window = e.engine;
  event.above_sibling = XCB_NONE;
  event.x = static_cast<int16_t>(std::lround(origin.x) + e.geometry.x);
  event.y = static_cast<int16_t>(std::lround(origin.y) + e.geometry.y);
  event.width = e.geometry.width;
  event.height = e.geometry.height;
  event.border_width = 0;
  event.override_redirect = 0;
  xcb_send_event(conn_, 0, e.engine, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

void X11EmbeddedWindows::hold_in_sight(uint64_t handle, bool hold) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  e.held_in_sight = hold;
  if (hold && !e.mapped && !e.told_seen) {
    tell_seen(e);
    xcb_flush(conn_);
  }
}

void X11EmbeddedWindows::cover_window(uint64_t handle, bool cover) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return;
  Embedded& e = *it->second;
  if (!cover) {
    remove_cover(e);
    xcb_flush(conn_);
    return;
  }
  if (e.cover != 0 || !e.mapped || e.geometry.width == 0 || e.geometry.height == 0)
    return;
  // The picture is copied within the server, as the screen shows it (the holder's inferiors
  // included): nothing crosses to us, and the cover shows it from the moment it is mapped.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  const xcb_pixmap_t picture = xcb_generate_id(conn_);
  xcb_create_pixmap(conn_, screen->root_depth, picture, e.holder, e.geometry.width,
                    e.geometry.height);
  const xcb_gcontext_t gc = xcb_generate_id(conn_);
  const uint32_t gc_values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
  xcb_create_gc(conn_, gc, picture, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, gc_values);
  xcb_copy_area(conn_, e.holder, picture, gc, 0, 0, 0, 0, e.geometry.width, e.geometry.height);
  xcb_free_gc(conn_, gc);
  put_cover(e, picture);
}

void X11EmbeddedWindows::put_cover(Embedded& e, xcb_pixmap_t picture) {
  // Without a background of its own, what the cover leaves as it goes stays until the program
  // draws there, rather than a flash of its colour. Only a window once covered loses it: the
  // server paints a window with its background wherever it comes into sight (moved back onto
  // the screen, made larger), and a program that draws no more than that would show nothing.
  // And the server keeps what the program draws under the cover: the page it switches to, drawn
  // meanwhile, is on the screen the moment the cover goes, rather than a frame of the program's
  // or more later, once it has heard that part of its window came into sight and drawn it again.
  const uint32_t kept[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_WHEN_MAPPED};
  xcb_change_window_attributes(conn_, e.engine, XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE, kept);
  e.cover = xcb_generate_id(conn_);
  // Clicks and the wheel pass through it to the page (an input-only window would show nothing).
  const uint32_t values[] = {picture, 0};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, e.cover, e.holder, 0, 0, e.geometry.width,
                    e.geometry.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  if (shape_) {
    // Input goes on to the page beneath.
    xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         e.cover, 0, 0, 0, nullptr);
  }
  xcb_free_pixmap(conn_, picture);
  xcb_map_window(conn_, e.cover);
  // The server tells the window it is covered, and the page it switches to would wait unseen
  // for ever: it is told it is in sight, after the server's word.
  tell_seen(e);
  xcb_flush(conn_);
}

bool X11EmbeddedWindows::keep_picture(uint64_t handle,
                                      std::function<void(std::shared_ptr<const KeptPicture>)> kept) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return false;
  const Embedded& e = *it->second;
  // Only the page as its program drew it: no cover, none of the toolkit's drawing over it, no
  // other window over it or the screen's edge through it.
  if (!e.mapped || e.cover != 0 || e.shaped || !e.holder_unobscured || e.geometry.width == 0 ||
      e.geometry.height == 0)
    return false;
  return pictures_.read(e.holder, e.geometry.width, e.geometry.height, std::move(kept));
}

bool X11EmbeddedWindows::cover_window_with(uint64_t handle, const KeptPicture& picture) {
  auto it = embedded_.find(static_cast<xcb_window_t>(handle));
  if (it == embedded_.end())
    return false;
  Embedded& e = *it->second;
  if (!e.mapped || picture.width != e.geometry.width || picture.height != e.geometry.height ||
      !pictures_.available())
    return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  const xcb_pixmap_t pixmap = xcb_generate_id(conn_);
  xcb_create_pixmap(conn_, screen->root_depth, pixmap, e.holder, e.geometry.width,
                    e.geometry.height);
  if (!pictures_.write(picture, pixmap, screen->root_depth)) {
    xcb_free_pixmap(conn_, pixmap);
    return false;
  }
  remove_cover(e);
  put_cover(e, pixmap);
  return true;
}

void X11EmbeddedWindows::remove_cover(Embedded& e) {
  if (e.cover == 0)
    return;
  xcb_destroy_window(conn_, e.cover);
  e.cover = 0;
}

void X11EmbeddedWindows::tell_seen(Embedded& e) {
  // As the server would tell a window that became viewable, for one whose holder stays unmapped.
  xcb_visibility_notify_event_t event{};
  event.response_type = XCB_VISIBILITY_NOTIFY;
  event.window = e.engine;
  event.state = XCB_VISIBILITY_UNOBSCURED;
  xcb_send_event(conn_, 0, e.engine, XCB_EVENT_MASK_VISIBILITY_CHANGE,
                 reinterpret_cast<const char*>(&event));
  e.told_seen = true;
}

void X11EmbeddedWindows::tell_hidden(Embedded& e) {
  e.told_seen = false;
  // A window that stops being viewable hears nothing from the server, so the engine would go on
  // drawing and animating a page no one sees: told it is covered, it hides the page as it does
  // for one of its own windows under another. Mapped again, the server's own notice shows it.
  xcb_visibility_notify_event_t event{};
  event.response_type = XCB_VISIBILITY_NOTIFY;
  event.window = e.engine;
  event.state = XCB_VISIBILITY_FULLY_OBSCURED;
  xcb_send_event(conn_, 0, e.engine, XCB_EVENT_MASK_VISIBILITY_CHANGE,
                 reinterpret_cast<const char*>(&event));
  if (on_window_hidden)
    on_window_hidden(e.engine);
}

void X11EmbeddedWindows::place(xcb_window_t top,
                               const std::vector<EmbeddedPlacement>& placements,
                               double scale,
                               double top_inset,
                               NSPoint top_origin) {
  Top& t = top_record(top);
  const bool moved = !t.has_origin || t.origin != top_origin;
  t.origin = top_origin;
  t.has_origin = true;
  std::set<xcb_window_t> shown;
  for (const EmbeddedPlacement& p : placements) {
    auto it = embedded_.find(static_cast<xcb_window_t>(p.handle));
    if (it == embedded_.end())
      continue;
    Embedded& e = *it->second;
    shown.insert(e.engine);
    const auto px = [&](double v) { return static_cast<int32_t>(std::lround(v * scale)); };
    const int32_t x = px(p.frame.x), y = px(p.frame.y - top_inset);
    const int32_t w = std::max(px(p.frame.max_x()) - x, 1),
                  h = std::max(px(p.frame.max_y() - top_inset) - y, 1);
    const xcb_rectangle_t geometry{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                   static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    const bool reparented = e.top != top;
    if (reparented) {
      if (focused_engine_ == e.engine) {
        xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, keyboard_window(top), XCB_CURRENT_TIME);
        focused_engine_ = 0;
      }
      xcb_unmap_window(conn_, e.holder);
      xcb_reparent_window(conn_, e.holder, top, geometry.x, geometry.y);
      e.top = top;
      e.mapped = false;
    }
    const bool resized = e.geometry.width != geometry.width || e.geometry.height != geometry.height;
    const bool repositioned = e.geometry.x != geometry.x || e.geometry.y != geometry.y;
    // A picture of the page at another size is no picture of it.
    if (resized)
      remove_cover(e);
    if (reparented || resized || repositioned) {
      const uint32_t values[] = {static_cast<uint32_t>(geometry.x),
                                 static_cast<uint32_t>(geometry.y), geometry.width,
                                 geometry.height};
      xcb_configure_window(conn_, e.holder,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           values);
    }
    if (reparented || resized) {
      const uint32_t values[] = {0, 0, geometry.width, geometry.height};
      xcb_configure_window(conn_, e.engine,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           values);
    }
    // Later ones above earlier ones, as they were drawn.
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn_, e.holder, XCB_CONFIG_WINDOW_STACK_MODE, above);
    e.geometry = geometry;
    // The parts the toolkit draws over, and those the clip hides, are cut out.
    const std::vector<NSRect> region = uncovered_parts(p);
    std::vector<xcb_rectangle_t> shape;
    for (const NSRect& r : region) {
      const int32_t rx = px(r.x) - x, ry = px(r.y - top_inset) - y;
      const int32_t rw = px(r.max_x()) - px(r.x),
                    rh = px(r.max_y() - top_inset) - px(r.y - top_inset);
      if (rw > 0 && rh > 0) {
        shape.push_back({static_cast<int16_t>(rx), static_cast<int16_t>(ry),
                         static_cast<uint16_t>(rw), static_cast<uint16_t>(rh)});
      }
    }
    const bool whole = shape.size() == 1 && shape[0].x == 0 && shape[0].y == 0 &&
                       shape[0].width == geometry.width && shape[0].height == geometry.height;
    if (shape_) {
      if (whole && e.shaped) {
        xcb_shape_mask(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, e.holder, 0, 0, XCB_NONE);
        e.shaped = false;
        e.shape.clear();
      } else if (!whole) {
        const bool same =
            e.shaped && e.shape.size() == shape.size() &&
            std::equal(
                shape.begin(), shape.end(), e.shape.begin(), [](const auto& a, const auto& b) {
                  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                });
        if (!same) {
          xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                               XCB_CLIP_ORDERING_UNSORTED, e.holder, 0, 0,
                               static_cast<uint32_t>(shape.size()), shape.data());
          e.shaped = true;
          e.shape = shape;
        }
      }
    }
    if (!e.mapped) {
      xcb_map_window(conn_, e.holder);
      e.mapped = true;
      // Until the server says how much of it is in sight.
      e.holder_unobscured = false;
      // The server tells it it is in sight now.
      e.told_seen = false;
      if (e.wants_focus && focused_top_ == top)
        give_focus_now(e);
    }
    update_button_grab(e);
    if (reparented || repositioned || moved)
      tell_position(e);
  }
  for (auto& [id, e] : embedded_) {
    if (e->top != top || shown.contains(id))
      continue;
    if (!e->mapped) {
      // Held in sight until now, and still in no view.
      if (e->told_seen && !e->held_in_sight)
        tell_hidden(*e);
      continue;
    }
    if (focused_engine_ == e->engine) {
      xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, keyboard_window(top), XCB_CURRENT_TIME);
      focused_engine_ = 0;
    }
    remove_cover(*e);
    xcb_unmap_window(conn_, e->holder);
    e->mapped = false;
    // Unmapping its holder tells the window nothing: it still thinks itself in sight.
    if (e->held_in_sight)
      e->told_seen = true;
    else
      tell_hidden(*e);
  }
  xcb_flush(conn_);
}

void X11EmbeddedWindows::top_moved(xcb_window_t top, NSPoint top_origin) {
  auto it = tops_.find(top);
  if (it == tops_.end() || (it->second.has_origin && it->second.origin == top_origin))
    return;
  it->second.origin = top_origin;
  it->second.has_origin = true;
  for (const auto& [id, e] : embedded_) {
    if (e->top == top && e->mapped)
      tell_position(*e);
  }
  xcb_flush(conn_);
}

void X11EmbeddedWindows::evacuate(xcb_window_t top) {
  for (auto& [id, e] : embedded_) {
    if (e->top != top)
      continue;
    remove_cover(*e);
    xcb_unmap_window(conn_, e->holder);
    xcb_reparent_window(conn_, e->holder, parking_, 0, 0);
    e->top = parking_;
    e->mapped = false;
    tell_hidden(*e);
  }
  tops_.erase(top);
  if (focused_top_ == top) {
    focused_top_ = 0;
    focused_engine_ = 0;
  }
  xcb_flush(conn_);
}

bool X11EmbeddedWindows::hosts_any(xcb_window_t top) const {
  return std::any_of(embedded_.begin(), embedded_.end(),
                     [&](const auto& entry) { return entry.second->top == top; });
}

void X11EmbeddedWindows::grab_keys(xcb_window_t top) {
  // Those of the layout before go: a key they name may type something else now.
  xcb_ungrab_key(conn_, XCB_GRAB_ANY, top, XCB_MOD_MASK_ANY);
  for (const KeyGrab& grab : shortcut_keys_) {
    for (uint16_t variant : kLockVariants) {
      xcb_grab_key(conn_, 1, top, grab.modifiers | variant, grab.keycode, XCB_GRAB_MODE_ASYNC,
                   XCB_GRAB_MODE_SYNC);
    }
  }
}

void X11EmbeddedWindows::set_shortcut_keys(std::vector<KeyGrab> keys) {
  if (keys == shortcut_keys_)
    return;
  shortcut_keys_ = std::move(keys);
  for (const auto& [top, t] : tops_) {
    if (t.shortcuts_grabbed)
      grab_keys(top);
  }
  xcb_flush(conn_);
}

void X11EmbeddedWindows::grab_shortcuts(xcb_window_t top) {
  Top& t = top_record(top);
  if (t.shortcuts_grabbed)
    return;
  t.shortcuts_grabbed = true;
  grab_keys(top);
  // The engine would zoom a page by itself, the browser not knowing: the wheel turned up or down
  // with Ctrl comes to the toolkit window instead, whichever window it is over.
  for (const uint8_t button : {uint8_t{4}, uint8_t{5}}) {
    for (const uint16_t shift : {uint16_t{0}, uint16_t{XCB_MOD_MASK_SHIFT}}) {
      for (uint16_t variant : kLockVariants) {
        xcb_grab_button(conn_, 0, top, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button,
                        kCtrl | shift | variant);
      }
    }
  }
  xcb_flush(conn_);
}

void X11EmbeddedWindows::take_back(Embedded& e) {
  // Notices come to the window and to its parents, and may be old: it may be home already.
  auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, e.engine), nullptr);
  const bool home = tree == nullptr || tree->parent == e.holder;
  std::free(tree);
  if (home)
    return;
  xcb_reparent_window(conn_, e.engine, e.holder, 0, 0);
  const uint32_t values[] = {0, 0, std::max<uint32_t>(e.geometry.width, 1),
                             std::max<uint32_t>(e.geometry.height, 1)};
  xcb_configure_window(conn_, e.engine,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_map_window(conn_, e.engine);
  if (e.mapped)
    tell_position(e);
  else if (e.held_in_sight)
    tell_seen(e);
  else
    tell_hidden(e);
  xcb_flush(conn_);
}

void X11EmbeddedWindows::hold_in_place(const xcb_configure_notify_event_t& notice) {
  // The engine's window fills its holder, whatever else moved it: the engine itself (taking the
  // screen for a full-screen start) or a window manager that framed it before it was taken. A
  // page laid out at another size than its view shows cut off, and a larger one costs the
  // engine memory for pixels no one sees.
  auto it = embedded_.find(notice.window);
  if (it == embedded_.end())
    return;
  const Embedded& e = *it->second;
  // The engine raises its window as it activates a page (with no window manager to ask): a cover
  // stays above it.
  if (e.cover != 0) {
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn_, e.cover, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(conn_);
  }
  if (e.geometry.width == 0 || e.geometry.height == 0)
    return;
  if (notice.x == 0 && notice.y == 0 && notice.width == e.geometry.width &&
      notice.height == e.geometry.height) {
    return;
  }
  const uint32_t values[] = {0, 0, e.geometry.width, e.geometry.height};
  xcb_configure_window(conn_, e.engine,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(conn_);
}

void X11EmbeddedWindows::lost(xcb_window_t engine) {
  auto it = embedded_.find(engine);
  if (it == embedded_.end())
    return;
  std::unique_ptr<Embedded> e = std::move(it->second);
  embedded_.erase(it);
  if (focused_engine_ == engine)
    focused_engine_ = 0;
  xcb_destroy_window(conn_, e->holder);
  xcb_flush(conn_);
  if (on_window_lost)
    on_window_lost(engine);
}

void X11EmbeddedWindows::forget_client_if_gone(xcb_window_t destroyed) {
  const uint32_t client = client_of(destroyed);
  if (!engine_clients_.contains(client))
    return;
  const auto of_client = [&](xcb_window_t window) {
    return window != destroyed && client_of(window) == client;
  };
  if (std::any_of(embedded_.begin(), embedded_.end(),
                  [&](const auto& entry) { return of_client(entry.first); }) ||
      std::any_of(candidates_.begin(), candidates_.end(),
                  [&](const auto& entry) { return of_client(entry.first); })) {
    return;
  }
  auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
  bool alive = false;
  if (tree != nullptr) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    alive = std::any_of(children, children + xcb_query_tree_children_length(tree), of_client);
    std::free(tree);
  }
  // The server numbers a later connection as it did one that closed: another program's windows
  // would be hidden as the engine's.
  if (!alive)
    engine_clients_.erase(client);
}

bool X11EmbeddedWindows::handle(const xcb_generic_event_t* generic) {
  if ((generic->response_type & 0x7F) == XCB_DESTROY_NOTIFY)
    forget_client_if_gone(reinterpret_cast<const xcb_destroy_notify_event_t*>(generic)->window);
  if (notices_->handle(generic))
    return true;
  switch (generic->response_type & 0x7F) {
    case XCB_VISIBILITY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(generic);
      for (auto& [id, embedded] : embedded_) {
        if (embedded->holder == e->window) {
          embedded->holder_unobscured = e->state == XCB_VISIBILITY_UNOBSCURED;
          return true;
        }
      }
      return false;
    }
    case XCB_CREATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(generic);
      if (e->parent != root_ || e->override_redirect || is_ours(e->window))
        return e->parent == root_;
      // A search may have found it on the root before its notice came.
      if (embedded_.contains(e->window) || candidates_.contains(e->window))
        return true;
      watch_candidate(e->window);
      check_dialog(e->window);
      // A dialog of a page shows over its window; any other new window of the engine waits out
      // of sight until it is known.
      if (!dialogs_.contains(e->window) && engine_clients_.contains(client_of(e->window)))
        park(*candidates_[e->window]);
      // Its title may have been set before its notices were asked for, and a later one may
      // never say what the search looks for (a page that went on to another address by then):
      // what it says now is read, as nothing it says from here on is missed.
      if (!searches_.empty()) {
        Candidate& candidate = *candidates_[e->window];
        read_properties({&candidate});
        check_candidate(candidate);
      }
      return true;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(generic);
      auto it = candidates_.find(e->window);
      if (it == candidates_.end())
        return false;
      if (e->atom == XCB_ATOM_WM_TRANSIENT_FOR && !dialogs_.contains(e->window)) {
        check_dialog(e->window);
        unpark_dialog(*it->second);
      }
      if (e->atom == net_wm_name_ || e->atom == XCB_ATOM_WM_NAME || e->atom == net_wm_pid_ ||
          e->atom == wm_window_role_) {
        read_properties({it->second.get()});
        if (!searches_.empty())
          check_candidate(*it->second);
      }
      return true;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(generic);
      if (auto it = candidates_.find(e->window); it != candidates_.end()) {
        if (it->second->holder != 0) {
          xcb_destroy_window(conn_, it->second->holder);
          xcb_flush(conn_);
        }
        candidates_.erase(it);
        forget_dialog(e->window);
        return true;
      }
      if (embedded_.contains(e->window)) {
        lost(e->window);
        return true;
      }
      return false;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(generic);
      // Someone else moved it: a window manager that framed it before it was taken may let it go
      // onto the screen as it gives up the frame, and then frame it again as a window of its
      // own. It goes back into its holder.
      if (auto it = embedded_.find(e->window);
          it != embedded_.end() && e->parent != it->second->holder) {
        take_back(*it->second);
        return true;
      }
      // A window manager that framed a parked window for a map asked before it was parked.
      if (auto it = candidates_.find(e->window); it != candidates_.end()) {
        if (it->second->holder != 0 && e->parent != it->second->holder) {
          return_keyboard_from(e->window);
          xcb_reparent_window(conn_, e->window, it->second->holder, 0, 0);
          xcb_flush(conn_);
        }
        return true;
      }
      return false;
    }
    case XCB_UNMAP_NOTIFY: {
      // A window manager that framed the engine's window before it was taken withdraws it when it
      // lets it go, after it is in its holder: it stays mapped there, and the holder shows or hides
      // it. One the engine moved elsewhere itself is not ours to map.
      const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(generic);
      if (dialogs_.contains(e->window))
        dialog_shown(e->window, false);
      if (auto it = embedded_.find(e->window); it != embedded_.end()) {
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, e->window), nullptr);
        if (tree != nullptr && tree->parent == it->second->holder) {
          xcb_map_window(conn_, e->window);
          // The window manager's last word on its place was the frame's, far off the screen.
          tell_position(*it->second);
          xcb_flush(conn_);
        }
        std::free(tree);
        return true;
      }
      [[fallthrough]];
    }
    case XCB_MAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY: {
      if (generic->response_type == XCB_CONFIGURE_NOTIFY)
        hold_in_place(*reinterpret_cast<const xcb_configure_notify_event_t*>(generic));
      // Notices about the windows of other programs (their maps and moves) and our holders.
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(generic);
      if (generic->response_type == XCB_MAP_NOTIFY && candidates_.contains(e->window)) {
        if (!dialogs_.contains(e->window)) {
          check_dialog(e->window);
          unpark_dialog(*candidates_[e->window]);
        }
        dialog_shown(e->window, true);
      }
      if (candidates_.contains(e->window) || embedded_.contains(e->window))
        return true;
      for (const auto& [id, embedded] : embedded_) {
        if (embedded->holder == e->window || embedded->holder == e->event)
          return true;
      }
      return e->event == root_;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(generic);
      const bool in = (generic->response_type & 0x7F) == XCB_FOCUS_IN;
      // A keyboard grab (a shortcut held down) moves nothing.
      if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB)
        return false;
      for (auto& [id, embedded] : embedded_) {
        if (embedded->holder != e->event)
          continue;
        // The engine's window got it from elsewhere, or from the holder itself (which X tells
        // the holder as the keyboard leaving it for a window inside).
        const bool to_engine = in ? is_focus_into_child(e->detail)
                                  : e->detail == XCB_NOTIFY_DETAIL_INFERIOR;
        const bool from_engine = !in && is_focus_into_child(e->detail);
        if (!to_engine && !from_engine) {
          // The holder itself got it (its window went): the toolkit window takes it back.
          if (in && embedded->top != parking_)
            settle_focus(embedded->top, e->event);
          return true;
        }
        if (from_engine) {
          if (focused_engine_ == embedded->engine)
            focused_engine_ = 0;
        } else if (!embedded->wants_focus && embedded->top != parking_) {
          // The engine took it for a window nobody gave it to (a new one activates itself): it
          // goes back where it belongs.
          settle_focus(embedded->top, 0);
          // An activation's taking undone, the keys kept meanwhile may go where it is again.
          embedded->activation_took_keyboard = true;
          if (embedded->activations_asked == 0)
            embedded->activation_until = Clock::now();
          return true;
        } else {
          focused_engine_ = embedded->engine;
          focused_top_ = last_top_ = embedded->top;
        }
        for (auto& [other_id, other] : embedded_)
          update_button_grab(*other);
        xcb_flush(conn_);
        return true;
      }
      // The window itself got it (not one inside it, nor on its way to one).
      const bool landed = e->detail == XCB_NOTIFY_DETAIL_ANCESTOR ||
                          e->detail == XCB_NOTIFY_DETAIL_NONLINEAR ||
                          e->detail == XCB_NOTIFY_DETAIL_INFERIOR;
      const xcb_window_t top = toolkit_window_for(e->event);
      const bool to_nowhere = e->detail == XCB_NOTIFY_DETAIL_POINTER ||
                              e->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
                              e->detail == XCB_NOTIFY_DETAIL_NONE;
      if (in && to_nowhere && tops_.contains(last_top_)) {
        // The keyboard fell back to the screen (its window went away): keys would go to the
        // window under the pointer, so the window that had it takes it back.
        settle_focus(last_top_, 0);
      } else if (in && landed) {
        if (top != e->event || tops_.contains(top)) {
          // A toolkit window beside embedded windows, or its sink: on to the page that should
          // have the keyboard, else the sink.
          settle_focus(top, e->event);
        } else {
          focused_top_ = last_top_ = top;
          focused_engine_ = 0;
        }
      } else if (!in && e->detail != XCB_NOTIFY_DETAIL_INFERIOR && top == e->event &&
                 focused_top_ == top) {
        // The keyboard left the window and everything in it.
        focused_top_ = 0;
        focused_engine_ = 0;
        for (auto& [id, embedded] : embedded_)
          update_button_grab(*embedded);
        xcb_flush(conn_);
      }
      return false;
    }
    case XCB_BUTTON_PRESS: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(generic);
      for (auto& [id, embedded] : embedded_) {
        if (embedded->holder != e->event)
          continue;
        // A click (not a wheel turn) gives the page the keyboard; the press then goes on to it.
        if (e->detail >= 1 && e->detail <= 3) {
          for (auto& [other_id, other] : embedded_)
            other->wants_focus = false;
          embedded->wants_focus = true;
          focused_top_ = embedded->top;
          give_focus_now(*embedded);
          if (on_window_focused)
            on_window_focused(embedded->engine);
        }
        xcb_allow_events(conn_, XCB_ALLOW_REPLAY_POINTER, e->time);
        xcb_flush(conn_);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void X11EmbeddedWindows::expire() {
  if (searches_.empty())
    return;
  const auto now = Clock::now();
  std::vector<std::unique_ptr<Search>> ended;
  for (auto it = searches_.begin(); it != searches_.end();) {
    if ((*it)->deadline <= now) {
      ended.push_back(std::move(*it));
      it = searches_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& search : ended)
    search->found(0);
}

}  // namespace orbitnest::appkit::draw::x11
