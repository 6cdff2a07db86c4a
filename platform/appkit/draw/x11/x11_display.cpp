#include "platform/appkit/draw/x11/x11_display.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_icccm.h>
// The XKB header names a field "explicit", a word of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/text_view.h"
#include "platform/base/text.h"
#include "platform/appkit/draw/cairo/cairo_replay.h"
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/draw/x11/x11_clipboard.h"
#include "platform/appkit/draw/x11/x11_compose.h"
#include "platform/appkit/draw/x11/x11_desktop_scale.h"
#include "platform/appkit/draw/x11/x11_drag_drop.h"
#include "platform/appkit/draw/x11/x11_embedded.h"
#include "platform/appkit/draw/x11/x11_shared_image.h"
#include "platform/appkit/draw/x11/x11_window_shape.h"
#include "platform/appkit/draw/x11/x11_focus.h"
#include "platform/appkit/draw/x11/x11_input.h"
#include "platform/appkit/draw/x11/x11_input_method.h"
#include "platform/appkit/draw/x11/x11_key_activity.h"
#include "platform/appkit/draw/x11/x11_keys_given_back.h"
#include "platform/appkit/draw/x11/x11_keymap.h"
#include "platform/appkit/draw/x11/x11_notch_again.h"

namespace orbitnest::appkit::draw::x11 {

namespace {

struct XWindow {
  xcb_window_t id = 0;
  cairo_surface_t* surface = nullptr;
  // The toolkit frame the X window was last given or reported, in toolkit screen coordinates.
  NSRect frame;
  // Points between the top of the toolkit frame and the top of the X window (a title bar the
  // window manager draws instead).
  double top_inset = 0;
  std::string title;
  std::string cursor;
  // The window's drawing in device pixels, kept so that only what changed is drawn again and an
  // uncovered window is shown without drawing; and the list it holds.
  cairo_surface_t* backing = nullptr;
  // The memory the backing image lies in where the server shares it with us (else cairo's own).
  std::unique_ptr<SharedImage> shared;
  std::optional<DisplayList> drawn;
  // A window that is not opaque draws on a clear backing, and what it leaves clear is cut out of
  // its X window (its shape, as last set; none while it shows whole).
  bool see_through = false;
  std::vector<xcb_rectangle_t> shape;
  bool shaped = false;
  bool map_asked = false;
  bool mapped = false;
  // A window manager put a frame round the window.
  bool reparented = false;
  // The window's front requests the desktop has seen.
  uint64_t fronted = 0;
  // The number of the toolkit window it was made for: a window made later at the same address
  // (a menu's after another menu's) is another window.
  uint64_t number = 0;
};


// Device pixels per point as $ORBITNEST_SCALE says (a number from 1 to 4); none when it is
// unset or no such number, and the desktop's scale holds.
std::optional<double> screen_scale_from_environment() {
  const char* value = std::getenv(kScaleVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  const double scale = std::strtod(value, &end);
  if (*end != '\0' || !(scale >= 1 && scale <= 4)) {
    std::fprintf(stderr, "orbitnest: %s=%s is no scale from 1 to 4; following the desktop's scale\n", kScaleVariable,
                 value);
    return std::nullopt;
  }
  return scale;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

xcb_visualtype_t* visual_of(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

}  // namespace

// The longest the keyboard is held for a window a key made key until it is on the screen: only a
// net for a window that never comes, as a loaded machine may take many seconds to draw and map
// one, and the keys typed meanwhile are the window's.
constexpr uint64_t kKeyboardAwaitMs = 30000;

struct X11Display::State {
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_visualtype_t* visual = nullptr;
  xcb_cursor_context_t* cursors = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keys = nullptr;
  // The keymap as shortcuts read it, and what the keyboard's layout notices look like: the
  // first event code of the XKB extension and the core keyboard's device.
  std::optional<ShortcutKeymap> shortcuts;
  uint8_t xkb_event_base = 0;
  int32_t keyboard_device = -1;
  // The server changed the keymap; it is read again before the next key and at the end of the
  // events at hand, once for a whole run of notices.
  bool keymap_stale = false;
  // Dead keys and the Compose key: the person's Compose table, read at the first key typed, and
  // the window whose keys its sequence under way is made of.
  std::optional<KeyComposer> composer;
  const NSWindow* composing_in = nullptr;
  // The desktop's input method, when $XMODIFIERS names one; where it was last told the caret is
  // (X window, pixels), and the text view it was composing for.
  std::unique_ptr<X11InputMethod> input_method;
  std::tuple<xcb_window_t, int16_t, int16_t> caret_told{};
  const NSResponder* typing_into = nullptr;
  // What the input method last said it composes, shown once the events at hand are handled (it
  // often takes its text away and draws it again at once).
  struct Preedit {
    xcb_window_t id = 0;
    std::string text;
    std::size_t caret = 0;
  };
  std::optional<Preedit> pending_preedit;
  // Composed text a key the input method gave back ended before the input method committed it
  // (IBus may send the key first, and even before its last change of the text): kept as typed
  // where it stands, so that its commit, which comes next however long a loaded machine makes it
  // wait, takes its place rather than being typed after the key. The input method answers keys in
  // order: another key given back before any commit means that none is coming for it.
  struct KeptComposition {
    const NSTextView* view = nullptr;
    NSRange range;
    std::string text;
  };
  std::optional<KeptComposition> kept_composition;
  KeysGivenBack keys_given_back;
  bool handling_held_key = false;
  xcb_atom_t wm_protocols = 0;
  xcb_atom_t wm_delete = 0;
  xcb_atom_t net_wm_name = 0;
  xcb_atom_t utf8_string = 0;
  xcb_atom_t motif_wm_hints = 0;
  xcb_atom_t net_active_window = 0;
  xcb_atom_t net_wm_user_time = 0;
  // Whether the server cuts windows to shapes (the X Shape extension).
  bool shapes = false;
  // Windows' drawings go to the server through shared memory, put with `put_gc`.
  bool shares_images = false;
  xcb_gcontext_t put_gc = 0;
  std::map<const NSWindow*, XWindow> windows;
  std::map<std::string, xcb_cursor_t> loaded_cursors;
  // Device pixels per toolkit point, and the desktop's, followed while nothing overrides it.
  double scale = 1;
  std::optional<DesktopScaleWatch> desktop_scale;
  // The window the pointer is over and where (window points), so a cursor that changes under a
  // still pointer (the page's, which comes later) is shown at once.
  const NSWindow* pointer_window = nullptr;
  NSPoint pointer_at;
  ClickCounter clicks;
  SwipeGestureClicks swipe_clicks;
  // The X window and the last event of the swipe gesture under way, which its end repeats.
  xcb_window_t swipe_window = 0;
  NSEvent swipe_event;
  bool left_down = false;
  bool lost = false;
  // The toolkit window we last gave the X keyboard focus to, so focus is asked for once per
  // change of key window and never taken back from another program.
  const NSWindow* focused = nullptr;
  // The toolkit window the X focus was last seen to reach.
  const NSWindow* confirmed = nullptr;
  // The engine's page windows shown inside ours.
  std::unique_ptr<X11EmbeddedWindows> embedded;
  // Keys typed anywhere on the display, the engine's windows included.
  std::unique_ptr<X11KeyActivity> key_activity;
  // Notches the Ctrl+wheel grab took though Ctrl was up, turned again for the window under them.
  std::unique_ptr<X11NotchAgain> notch_again;
  // Such notches waiting to be turned again, each when its turn comes: a run of them the browser
  // took late (the keyboard held while it was busy) goes out as far apart as it was turned, not
  // in one burst, of which the engine scrolls only part.
  struct NotchToTurn {
    xcb_button_press_event_t event;
    NSPoint delta;
    uint64_t due_ms = 0;
  };
  std::deque<NotchToTurn> notches_to_turn;
  // The last notch of the run under way: when it was turned, by the server's clock, and when it
  // went out again, by ours.
  uint32_t last_notch_turned_at = 0;
  uint64_t last_notch_due_ms = 0;
  // A shortcut's key grab may hold the keyboard (see X11EmbeddedWindows): once the key has been
  // handled, or when a loop inside its handling reads input, the keys typed after it go on.
  bool keyboard_may_be_held = false;
  // A window a key made key (the palette Ctrl+K opens) that is not on the screen yet: the keyboard
  // stays held until it has it, or it goes, as the keys typed meanwhile would go to the window
  // that had it, a page's maybe (another program's). Held no longer than until
  // `keyboard_awaited_until`.
  const NSWindow* keyboard_awaited_by = nullptr;
  uint64_t keyboard_awaited_until = 0;
  // The keyboard is grabbed for the key window while a page's window a key asked for is made.
  bool keys_kept_for_window = false;
  // The general pasteboard is this server's clipboard while the display lives, and the selection
  // pasteboard its primary selection.
  std::shared_ptr<void> clipboard;
  std::shared_ptr<void> primary_selection;
  // Drops from other programs on our windows.
  std::unique_ptr<X11DropTarget> drops;
  // Events the connection had already read (along with a reply), taken off its queue to learn
  // that they wait or to read the raw keys among them; handled before any other.
  std::deque<xcb_generic_event_t*> held_events;

  // Cairo's record of the connection, finished before it closes: Cairo keeps it per connection
  // address, and a later connection at the same address must not find it.
  cairo_device_t* device = nullptr;

  ~State() {
    input_method.reset();
    for (xcb_generic_event_t* event : held_events) std::free(event);
    for (auto& [w, xw] : windows) destroy(xw);
    embedded.reset();
    if (device != nullptr) {
      cairo_device_finish(device);
      cairo_device_destroy(device);
    }
    if (keys != nullptr) xkb_state_unref(keys);
    composer.reset();
    shortcuts.reset();
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (xkb != nullptr) xkb_context_unref(xkb);
    if (cursors != nullptr) xcb_cursor_context_free(cursors);
    if (conn != nullptr) xcb_disconnect(conn);
  }

  void release_backing(XWindow& xw) {
    if (xw.backing != nullptr) cairo_surface_destroy(xw.backing);
    xw.backing = nullptr;
    xw.shared.reset();
    xw.drawn.reset();
  }

  void destroy(XWindow& xw) {
    release_backing(xw);
    if (xw.surface != nullptr) cairo_surface_destroy(xw.surface);
    xw.surface = nullptr;
    // Embedded windows leave first: they would be destroyed with it.
    if (xw.id != 0 && !lost && embedded) embedded->evacuate(xw.id);
    if (xw.id != 0 && !lost) xcb_destroy_window(conn, xw.id);
    xw.id = 0;
  }

  // The screen's height in points.
  double screen_height() const { return screen->height_in_pixels / scale; }

  // The X window's rectangle (top-left screen coordinates, device pixels) for a toolkit frame.
  void x_geometry(const XWindow& xw, NSRect frame, int16_t& x, int16_t& y, uint16_t& w, uint16_t& h) const {
    x = static_cast<int16_t>(std::lround(frame.x * scale));
    y = static_cast<int16_t>(std::lround((screen_height() - frame.max_y() + xw.top_inset) * scale));
    w = static_cast<uint16_t>(std::max<long>(std::lround(frame.width * scale), 1));
    h = static_cast<uint16_t>(std::max<long>(std::lround((frame.height - xw.top_inset) * scale), 1));
  }

  void set_main_screen() const {
    const double w = screen->width_in_pixels / scale;
    const double h = screen->height_in_pixels / scale;
    NSScreen::set_main_screen({{0, 0, w, h}, {0, 0, w, h}, scale});
  }

  // The desktop's scale changed: each window keeps its size in points and its top left corner's
  // distance from the screen's top left in points, as windows do on a Mac whose screen changed
  // resolution, and is drawn anew at the new scale.
  void rescale(double to) {
    if (to == scale) return;
    const double height_before = screen_height();
    scale = to;
    set_main_screen();
    for (auto& [w, xw] : windows) {
      NSWindow* window = window_for(xw.id);
      if (window == nullptr) continue;
      NSRect frame = xw.frame;
      frame.y = screen_height() - (height_before - frame.max_y()) - frame.height;
      xw.frame = frame;
      int16_t x, y;
      uint16_t width, height;
      x_geometry(xw, frame, x, y, width, height);
      // The window manager holds the window to the smallest (and largest) size it was told, in
      // pixels of the scale before: told the new ones first, it does not keep the window from
      // its new size (at 1x, a minimum set at 2x is twice too big).
      set_size_hints(xw, *window, x, y, width, height);
      const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), width, height};
      xcb_configure_window(conn, xw.id,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                           values);
      cairo_xcb_surface_set_size(xw.surface, width, height);
      if (frame != window->frame()) window->set_frame(frame);
      window->did_change_backing_properties();
      window->needs_display = true;
    }
    xcb_flush(conn);
  }

  // The toolkit window an X window was made for, if it is still alive. A window goes (a closed
  // menu's) before the next display pass tells this display so: until then its entry stays,
  // and only the application's list of windows says whether the address may still be read.
  static NSWindow* alive(const NSWindow* window, const XWindow& xw) {
    if (window == nullptr) return nullptr;
    const auto& living = NSApplication::shared().windows();
    auto* found = const_cast<NSWindow*>(window);
    if (std::find(living.begin(), living.end(), found) == living.end()) return nullptr;
    return found->window_number() == xw.number ? found : nullptr;
  }

  NSWindow* window_for(xcb_window_t id) {
    for (auto& [w, xw] : windows) {
      if (xw.id == id) return alive(w, xw);
    }
    return nullptr;
  }

  XWindow& create(NSWindow& window) {
    XWindow& xw = windows[&window];
    const bool titled = (window.style_mask & NSWindowStyleMaskTitled) != 0;
    xw.top_inset = titled && !(window.style_mask & NSWindowStyleMaskFullSizeContentView) ? kTitleBarHeight : 0;
    xw.frame = window.frame();
    xw.number = window.window_number();
    xw.id = xcb_generate_id(conn);
    int16_t x, y;
    uint16_t w, h;
    x_geometry(xw, xw.frame, x, y, w, h);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
                            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                            XCB_EVENT_MASK_LEAVE_WINDOW;
    // Borderless windows (floating panels, menus, suggestion lists) get no frame from the window
    // manager and stay where the toolkit puts them.
    const uint32_t values[] = {screen->black_pixel, titled ? 0u : 1u, events};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, xw.id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, wm_protocols, XCB_ATOM_ATOM, 32, 1, &wm_delete);
    const char wm_class[] = "orbitnest\0orbitnest";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wm_class),
                        wm_class);
    set_size_hints(xw, window, x, y, w, h);
    if (titled) {
      const auto motif = motif_hints_for(window.style_mask);
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, motif_wm_hints, motif_wm_hints, 32,
                          static_cast<uint32_t>(motif.size()), motif.data());
    }
    if (NSWindow* parent = window.parent_window(); parent != nullptr && windows.contains(parent)) {
      const xcb_window_t parent_id = windows[parent].id;
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          &parent_id);
    }
    xw.fronted = window.front_requests();
    if (drops) drops->take_drops_on(xw.id);
    xw.surface = cairo_xcb_surface_create(conn, xw.id, visual, w, h);
    if (device == nullptr) device = cairo_device_reference(cairo_surface_get_device(xw.surface));
    return xw;
  }

  // Whether the X keyboard focus is in the window or in a window inside it (a page's).
  bool has_focus_within(xcb_window_t top) {
    return focus_within(conn, [top](xcb_window_t window) { return window == top; });
  }

  // A framed window was ordered front again while the keyboard is elsewhere (another program's
  // window, or it is in the dock): it comes forward through the window manager, which raises it,
  // brings it out of the dock and gives it the keyboard, as a person's click on it would.
  void bring_forward(const XWindow& xw, const NSWindow& window) {
    if (!(window.style_mask & NSWindowStyleMaskTitled) || !xw.mapped || has_focus_within(xw.id)) return;
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn, xw.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    if (net_active_window == XCB_ATOM_NONE) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xw.id;
    message.type = net_active_window;
    message.data.data32[0] = 1;  // from an application
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }

  // A window that is not resizable has its one size as both its least and its greatest, so the
  // window manager offers no resize grip or handle for it.
  void set_size_hints(const XWindow& xw,
                      const NSWindow& window,
                      int16_t x,
                      int16_t y,
                      uint16_t w,
                      uint16_t h) {
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    xcb_icccm_size_hints_set_size(&hints, 1, w, h);
    if (!(window.style_mask & NSWindowStyleMaskResizable)) {
      xcb_icccm_size_hints_set_min_size(&hints, w, h);
      xcb_icccm_size_hints_set_max_size(&hints, w, h);
    } else if (window.min_size.width > 0 || window.min_size.height > 0) {
      xcb_icccm_size_hints_set_min_size(
          &hints, static_cast<int32_t>(std::lround(window.min_size.width * scale)),
          static_cast<int32_t>(
              std::lround(std::max(window.min_size.height - xw.top_inset, 1.0) * scale)));
    }
    xcb_icccm_set_wm_normal_hints(conn, xw.id, &hints);
  }

  // The keyboard layout changed (another layout chosen, or a program remapped keys): the keymap
  // is the server's again, and so are the keys the shortcuts are grabbed on.
  void reload_keymap() {
    keymap_stale = false;
    if (xkb == nullptr || keyboard_device < 0) return;
    xkb_keymap* fresh = xkb_x11_keymap_new_from_device(xkb, conn, keyboard_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (fresh == nullptr) return;
    xkb_state* state = xkb_x11_state_new_from_device(fresh, conn, keyboard_device);
    if (state == nullptr) {
      xkb_keymap_unref(fresh);
      return;
    }
    if (keys != nullptr) xkb_state_unref(keys);
    shortcuts.reset();
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    keymap = fresh;
    keys = state;
    shortcuts.emplace(xkb, keymap);
    if (key_activity) key_activity->set_control_keys(control_keys(keymap));
    grab_shortcuts_of_layout();
  }

  // The shortcuts are grabbed on the keys that type them in the layout in force.
  void grab_shortcuts_of_layout() {
    if (!embedded || !shortcuts || keys == nullptr) return;
    embedded->set_shortcut_keys(shortcut_grabs(*shortcuts, xkb_state_serialize_layout(keys, XKB_STATE_LAYOUT_EFFECTIVE)));
  }

  // Asks the server for its notices of a new keymap, a changed one and another layout group (a
  // layout key switching between layouts): with XKB in use it no longer sends the core
  // MappingNotify for a new keymap.
  void follow_keyboard_layout() {
    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t map_parts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr uint16_t new_keyboard = XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY |
                                      XCB_XKB_NKN_DETAIL_DEVICE_ID;
    constexpr uint16_t groups = XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH |
                                XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = new_keyboard;
    details.newKeyboardDetails = new_keyboard;
    details.affectState = groups;
    details.stateDetails = groups;
    xcb_xkb_select_events_aux(conn, static_cast<xcb_xkb_device_spec_t>(keyboard_device), events, 0, 0, map_parts,
                              map_parts, &details);
    // A key a grab brings (a shortcut) carries the layout group too, as every other key does:
    // without it a shortcut typed on the second layout would be read in the first.
    constexpr uint32_t flags =
        XCB_XKB_PER_CLIENT_FLAG_GRABS_USE_XKB_STATE | XCB_XKB_PER_CLIENT_FLAG_LOOKUP_STATE_WHEN_GRABBED;
    std::free(xcb_xkb_per_client_flags_reply(
        conn, xcb_xkb_per_client_flags(conn, static_cast<xcb_xkb_device_spec_t>(keyboard_device), flags, flags, 0, 0, 0),
        nullptr));
  }

  // A notice of the XKB extension: the keymap changed, or the layout group did.
  void keyboard_notice(const xcb_generic_event_t* generic) {
    // Every XKB event has its kind in its second byte and its device in its ninth.
    const auto* bytes = reinterpret_cast<const uint8_t*>(generic);
    if (bytes[8] != keyboard_device) return;
    switch (bytes[1]) {
      case XCB_XKB_NEW_KEYBOARD_NOTIFY:
      case XCB_XKB_MAP_NOTIFY:
        keymap_stale = true;
        break;
      case XCB_XKB_STATE_NOTIFY: {
        if (keys == nullptr || keymap_stale) break;
        const auto* e = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(generic);
        xkb_state_update_mask(keys, e->baseMods, e->latchedMods, e->lockedMods, e->baseGroup, e->latchedGroup,
                              e->lockedGroup);
        grab_shortcuts_of_layout();
        break;
      }
      default:
        break;
    }
  }

  void set_title(XWindow& xw, const std::string& given) {
    // A window manager names a window without a title "Unnamed Window" or the like.
    const std::string title = given.empty() ? std::string(kApplicationName) : given;
    if (xw.title == title) return;
    xw.title = title;
    const auto size = static_cast<uint32_t>(title.size());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, net_wm_name, utf8_string, 8, size, title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xw.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, size, title.data());
  }

  // Draws what changed of the window into its backing image; the part that did.
  std::optional<NSRect> draw(XWindow& xw, const DisplayList& list, NSSize size, bool see_through) {
    const int width = std::max(static_cast<int>(std::ceil(size.width * scale)), 1);
    const int height = std::max(static_cast<int>(std::ceil(size.height * scale)), 1);
    if (xw.backing != nullptr && (cairo_image_surface_get_width(xw.backing) != width ||
                                  cairo_image_surface_get_height(xw.backing) != height ||
                                  xw.see_through != see_through)) {
      release_backing(xw);
    }
    std::optional<NSRect> area = NSRect{0, 0, size.width, size.height};
    if (xw.backing == nullptr) {
      const cairo_format_t format = see_through ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
      if (shares_images) {
        xw.shared = SharedImage::create(conn, format, width, height);
        // Not this server's memory after all (a display on another machine): no use asking again.
        shares_images = xw.shared != nullptr;
      }
      xw.backing = xw.shared ? cairo_surface_reference(xw.shared->surface())
                             : cairo_surface_create_similar_image(xw.surface, format, width, height);
      xw.see_through = see_through;
      xw.drawn.reset();
    } else if (xw.drawn) {
      area = changed_area(*xw.drawn, list, size);
    }
    if (!area) return std::nullopt;
    if (xw.shared) xw.shared->wait_until_read();
    replay_on_surface(list, xw.backing, scale, *area, {0, 0, 0, see_through ? 0.0 : 1.0});
    xw.drawn = list;
    return area;
  }

  // A see-through window shows only what its drawing (and the embedded windows in it) covers.
  void cut_to_drawing(XWindow& xw, const DisplayList& list) {
    if (!xw.see_through || !shapes || xw.backing == nullptr) return;
    cairo_surface_flush(xw.backing);
    const int width = cairo_image_surface_get_width(xw.backing);
    const int height = cairo_image_surface_get_height(xw.backing);
    const int top = static_cast<int>(std::lround(xw.top_inset * scale));
    std::vector<xcb_rectangle_t> shape =
        shown_region(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(xw.backing)), width,
                     height, cairo_image_surface_get_stride(xw.backing) / 4, top);
    cairo_surface_mark_dirty(xw.backing);
    // An embedded window is no drawing of ours: where it shows, the window shows.
    const auto px = [&](double v) { return static_cast<long>(std::lround(v * scale)); };
    for (const EmbeddedPlacement& p : embedded_placements(list)) {
      for (const NSRect& part : uncovered_parts(p)) {
        const long x = px(part.x), y = px(part.y) - top;
        const long w = px(part.max_x()) - x, h = px(part.max_y()) - top - y;
        if (w > 0 && h > 0)
          shape.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                           static_cast<uint16_t>(h)});
      }
    }
    const bool whole = shape.size() == 1 && shape[0].x == 0 && shape[0].y == 0 &&
                       shape[0].width == width && shape[0].height == height - top;
    const auto same = [](const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    if (whole) {
      if (xw.shaped) xcb_shape_mask(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, xw.id, 0, 0, XCB_NONE);
      xw.shaped = false;
      xw.shape.clear();
      return;
    }
    if (xw.shaped && std::equal(shape.begin(), shape.end(), xw.shape.begin(), xw.shape.end(), same)) return;
    xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, xw.id, 0, 0,
                         static_cast<uint32_t>(shape.size()), shape.data());
    xw.shaped = true;
    xw.shape = std::move(shape);
  }

  // Copies the backing image to the X window: `area` (points of the toolkit window), or all.
  void blit(XWindow& xw, std::optional<NSRect> area = std::nullopt) {
    if (xw.surface == nullptr || xw.backing == nullptr) return;
    const double top = xw.top_inset * scale;
    // The area's pixels of the backing image, whole ones that cover it.
    const NSRect part = area.value_or(NSRect{0, 0, xw.frame.width, xw.frame.height});
    const double x0 = std::floor(part.x * scale), y0 = std::floor(part.y * scale);
    const double width = std::ceil(part.max_x() * scale) - x0, height = std::ceil(part.max_y() * scale) - y0;
    if (xw.shared) {
      xw.shared->put(xw.id, put_gc, screen->root_depth, static_cast<int>(x0), static_cast<int>(y0),
                     static_cast<int>(width), static_cast<int>(height), static_cast<int>(std::lround(top)));
      return;
    }
    cairo_t* cr = cairo_create(xw.surface);
    cairo_rectangle(cr, x0, y0 - top, width, height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, xw.backing, 0, -top);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(xw.surface);
  }

  void set_cursor(XWindow& xw, std::string_view name) {
    if (xw.cursor == name || cursors == nullptr) return;
    xw.cursor = std::string(name);
    auto it = loaded_cursors.find(xw.cursor);
    if (it == loaded_cursors.end()) {
      it = loaded_cursors.emplace(xw.cursor, xcb_cursor_load_cursor(cursors, xw.cursor.c_str())).first;
    }
    xcb_change_window_attributes(conn, xw.id, XCB_CW_CURSOR, &it->second);
  }

  void show_cursor(const NSWindow& window, XWindow& xw) {
    set_cursor(xw, cursor_name(window.cursor_at(pointer_at).value_or(NSCursor::arrow())));
  }

  NSEvent mouse_event(NSEventType type, NSWindow& window, const XWindow& xw, int16_t x, int16_t y, uint16_t state) {
    NSEvent event;
    event.type = type;
    event.window = &window;
    event.location_in_window = {x / scale, xw.frame.height - xw.top_inset - y / scale};
    event.modifier_flags = modifier_flags_for(held(state), 0);
    return event;
  }

  // Where a drag over one of our X windows is, from its place on the screen.
  std::optional<X11DropTarget::Place> drop_place(xcb_window_t id, int16_t root_x, int16_t root_y) {
    NSWindow* window = window_for(id);
    if (window == nullptr) return std::nullopt;
    const XWindow& xw = windows[window];
    auto* reply = xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, screen->root, id, root_x, root_y),
                                                  nullptr);
    if (reply == nullptr) return std::nullopt;
    const NSPoint point{reply->dst_x / scale, xw.frame.height - xw.top_inset - reply->dst_y / scale};
    std::free(reply);
    return X11DropTarget::Place{window, point};
  }

  static HeldModifiers held(uint16_t state) {
    return {.shift = (state & XCB_MOD_MASK_SHIFT) != 0,
            .ctrl = (state & XCB_MOD_MASK_CONTROL) != 0,
            .alt = (state & XCB_MOD_MASK_1) != 0,
            .super = (state & XCB_MOD_MASK_4) != 0};
  }

  static uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  // The end of the swipe gesture under way: an event without movement in its last place.
  void end_swipe(NSEventPhase phase) {
    NSWindow* window = window_for(swipe_window);
    if (window == nullptr) return;
    NSEvent event = swipe_event;
    event.window = window;
    event.phase = phase;
    event.scrolling_delta_x = 0;
    event.scrolling_delta_y = 0;
    NSApplication::shared().send_event(event);
  }

  void wheel(NSWindow& window, const xcb_button_press_event_t& e, NSPoint delta) {
    NSEvent event = mouse_event(NSEventType::scroll_wheel, window, windows[&window], e.event_x, e.event_y, e.state);
    const uint64_t now = now_ms();
    if (swipe_clicks.ends_by_pause(now)) end_swipe(NSEventPhase::ended);
    if (delta.x != 0) {
      event.phase = swipe_clicks.horizontal_click(now);
      if (event.phase != NSEventPhase::none) {
        event.has_precise_scrolling_deltas = true;
        delta.x *= kSwipePointsPerClick;
        swipe_window = e.event;
        swipe_event = event;
      }
    } else if (swipe_clicks.vertical_click(now)) {
      end_swipe(NSEventPhase::cancelled);
    }
    event.scrolling_delta_x = delta.x;
    event.scrolling_delta_y = delta.y;
    NSApplication::shared().send_event(event);
  }

  // A notch with Ctrl (which the toolkit window's grab takes, over the page too) as the person
  // really held the keys: while a shortcut's key grab held the keyboard frozen, Ctrl let go
  // meanwhile waited in the server's queue, and the notch turned after it still says Ctrl. Once
  // the keyboard goes on, the raw key events say when Ctrl really went up.
  xcb_button_press_event_t as_held(xcb_button_press_event_t e) {
    if ((e.state & XCB_MOD_MASK_CONTROL) == 0 || !key_activity) return e;
    let_keyboard_go();
    read_raw_keys_sent_so_far();
    if (key_activity->control_down_at(e.time) == false) e.state &= ~XCB_MOD_MASK_CONTROL;
    return e;
  }

  // A notch of the wheel. One stamped with Ctrl that was not really down came to the toolkit
  // window only by its Ctrl+wheel grab: over a page it is turned again, to reach the engine's
  // window as the notches turned after it do (see X11NotchAgain), never handed to the page
  // another way.
  void notch(NSWindow& window, const xcb_button_press_event_t& e, NSPoint delta) {
    const xcb_button_press_event_t held = as_held(e);
    const bool ctrl_let_go =
        (e.state & XCB_MOD_MASK_CONTROL) != 0 && (held.state & XCB_MOD_MASK_CONTROL) == 0;
    if (ctrl_let_go && embedded && embedded->hosts_any(e.event) && notch_again &&
        notch_again->available()) {
      turn_notch_again(held, delta);
      return;
    }
    wheel(window, held, delta);
  }

  // A person's notches come a few tens of milliseconds apart at the quickest; one turned within a
  // second of the last is of the same run.
  static constexpr uint32_t kNotchRunGapMs = 1000;

  void turn_notch_again(const xcb_button_press_event_t& e, NSPoint delta) {
    const uint64_t now = now_ms();
    uint64_t due = now;
    const uint32_t apart = e.time - last_notch_turned_at;
    if (last_notch_due_ms != 0 && apart < kNotchRunGapMs)
      due = std::max(now, last_notch_due_ms + apart);
    last_notch_turned_at = e.time;
    last_notch_due_ms = due;
    notches_to_turn.push_back({e, delta, due});
    turn_due_notches();
  }

  // The notches whose turn has come; one that cannot go to the window under the pointer now (Ctrl
  // down again) is the toolkit window's, as it would have been.
  //
  // While the engine's page does not show the new scale a zoom key just asked for (see
  // expect_rescale), none goes: the run waits as a whole and then goes out as far apart as it was
  // turned.
  void turn_due_notches() {
    const uint64_t now = now_ms();
    if (notches_to_turn.empty()) return;
    if (rescale_awaited()) {
      const uint64_t due = notches_to_turn.front().due_ms;
      const uint64_t late = now > due ? now - due : 0;
      for (NotchToTurn& waiting : notches_to_turn) waiting.due_ms += late;
      last_notch_due_ms += late;
      return;
    }
    while (!notches_to_turn.empty() && notches_to_turn.front().due_ms <= now) {
      const NotchToTurn notch = notches_to_turn.front();
      notches_to_turn.pop_front();
      if (notch_again->turn(notch.event.detail)) continue;
      if (NSWindow* window = window_for(notch.event.event))
        wheel(*window, notch.event, notch.delta);
    }
  }

  // Every event the server has sent until now: the raw key events are read at once, the others
  // wait their turn.
  void read_raw_keys_sent_so_far() {
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(conn)) {
      if (key_activity->handle(event)) {
        std::free(event);
      } else {
        held_events.push_back(event);
      }
    }
  }

  // The next event to handle: those held back first, as they came before any still unread.
  xcb_generic_event_t* next_event() {
    if (held_events.empty()) return xcb_poll_for_event(conn);
    xcb_generic_event_t* event = held_events.front();
    held_events.pop_front();
    return event;
  }

  // `from_input_method`: a key the input method gave back unused.
  void key(const xcb_key_press_event_t& e, bool press, bool from_input_method = false) {
    NSApplication& app = NSApplication::shared();
    NSWindow* window = window_for(e.event);
    // A key typed right after the layout changed is read in the new one.
    if (keymap_stale) reload_keymap();
    if (window == nullptr || keys == nullptr) return;
    if (!from_input_method && to_input_method(*window, e)) {
      if (press) keys_given_back.sent(e);
      return;
    }
    if (from_input_method && !handling_held_key && given_back_waits(*window, e, press)) return;
    if (from_input_method && press) keep_composition(*window);
    // X reports the modifiers held before this key; the keymap's first eight modifiers are X's
    // own, so the state follows from them and the layout group.
    xkb_state_update_mask(keys, e.state & 0xFF, 0, 0, 0, 0, (e.state >> 13) & 0x3);
    xkb_keysym_t sym = xkb_state_key_get_one_sym(keys, e.detail);
    if (is_modifier_keysym(sym)) return;
    // The key's first level, its character "ignoring modifiers".
    const xkb_layout_index_t layout = xkb_state_key_get_layout(keys, e.detail);
    const xkb_keysym_t* base = nullptr;
    xkb_keysym_t unmodified =
        xkb_keymap_key_get_syms_by_level(keymap, e.detail, layout, 0, &base) > 0 ? base[0] : XKB_KEY_NoSymbol;
    // With a shortcut's modifier, a key of a layout without Latin letters is the Latin letter of
    // its place (Ctrl+T on a Russian keyboard opens a tab); alone it types its own.
    const bool shortcut = (e.state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) != 0;
    if (shortcut && shortcuts && !shortcuts->is_latin(layout)) {
      sym = shortcuts->shortcut_keysym(e.detail, layout, xkb_state_key_get_level(keys, e.detail, layout));
      unmodified = shortcuts->shortcut_keysym(e.detail, layout, 0);
    }
    std::optional<std::string> composed;
    if (press) {
      const ComposedKey step = compose(*window, sym, shortcut);
      if (step.kind == ComposedKey::Kind::swallowed) return;
      if (step.kind == ComposedKey::Kind::composed) composed = step.text;
    }
    // There is no menu bar on this desktop: F10, as in other Linux programs, opens the main menu
    // over the window.
    if (press && sym == XKB_KEY_F10 && (e.state & 0xFF & ~XCB_MOD_MASK_LOCK & ~XCB_MOD_MASK_2) == 0 && app.main_menu &&
        window->content_view() != nullptr) {
      NSView* content = window->content_view();
      const NSPoint corner = content->convert_point_from_view({8, content->frame().height - 8}, nullptr);
      Ref<NSMenu> menu = app.main_menu;
      menu->pop_up_menu_positioning_item(nullptr, corner, content);
      return;
    }
    HeldModifiers modifiers = held(e.state);
    const std::optional<MacKey> mac_key = mac_key_for_desktop_key(modifiers, sym);
    if (mac_key) {
      sym = mac_key->keysym;
      modifiers = mac_key->held;
    }
    NSEvent event;
    event.type = press ? NSEventType::key_down : NSEventType::key_up;
    event.window = window;
    // The server's time of the key, in milliseconds.
    event.timestamp = e.time / 1000.0;
    event.modifier_flags = modifier_flags_for(modifiers, sym);
    event.key_code = key_code_for_keysym(sym).value_or(0xFFFF);
    if (auto special = function_key_characters(sym)) {
      event.characters = *special;
      event.characters_ignoring_modifiers = *special;
    } else if (mac_key) {
      char text[16] = {};
      xkb_keysym_to_utf8(sym, text, sizeof(text));
      event.characters = text;
      event.characters_ignoring_modifiers = text;
    } else {
      char text[16] = {};
      // The keysym's own character, so Ctrl-T reads "t" rather than a control character.
      if (composed) {
        event.characters = *composed;
      } else if (xkb_keysym_to_utf8(sym, text, sizeof(text)) > 0) {
        event.characters = text;
      }
      char plain[16] = {};
      if (unmodified != XKB_KEY_NoSymbol && xkb_keysym_to_utf8(unmodified, plain, sizeof(plain)) > 0) {
        event.characters_ignoring_modifiers = plain;
      } else {
        event.characters_ignoring_modifiers = event.characters;
      }
    }
    app.send_event(event);
  }

  // The text view of the window that has the keyboard, if it takes typing.
  static NSTextView* typing_view(const NSWindow& window) {
    auto* view = dynamic_cast<NSTextView*>(window.first_responder());
    return view != nullptr && view->editable ? view : nullptr;
  }

  // A key typed into a field goes to the input method, if one runs. A shortcut (Ctrl, Alt or
  // Super held) goes straight on while nothing is being composed, so shortcuts never wait on it.
  bool to_input_method(NSWindow& window, const xcb_key_press_event_t& e) {
    if (!input_method || typing_view(window) == nullptr) return false;
    const xcb_window_t id = windows[&window].id;
    const bool shortcut = (e.state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) != 0;
    if (shortcut && !input_method->composing(id)) return false;
    return input_method->take_key(id, e);
  }

  // Whether a key the input method gave back waits for what it composed from the keys before it.
  bool given_back_waits(NSWindow& window, const xcb_key_press_event_t& e, bool press) {
    show_preedit();
    const NSTextView* view = typing_view(window);
    const bool shown = view != nullptr && view->has_marked_text();
    return keys_given_back.hold(e, press, shown, std::chrono::steady_clock::now());
  }

  // The keys given back that waited, now in their place.
  void handle_held_keys(std::vector<xcb_key_press_event_t> held) {
    handling_held_key = true;
    for (const xcb_key_press_event_t& e : held) key(e, (e.response_type & 0x7F) == XCB_KEY_PRESS, true);
    handling_held_key = false;
  }

  // A key the input method gave back while it was composing ends the composition there: what it
  // composed stays as typed, before the key.
  void keep_composition(NSWindow& window) {
    show_preedit();
    NSTextView* view = typing_view(window);
    const std::optional<NSRange> marked = view != nullptr ? view->marked_range() : std::nullopt;
    if (!marked) {
      kept_composition.reset();
      return;
    }
    const std::string& all = view->string();
    const std::size_t from = text::first_chars(all, marked->location).size();
    const std::size_t to = text::first_chars(all, marked->location + marked->length).size();
    kept_composition = KeptComposition{view, *marked, all.substr(from, to - from)};
    view->unmark_text();
    typing_into = nullptr;
  }

  // The committed text takes the place of the composed text a key ended, if it still stands
  // there; false when it does not.
  bool replace_kept(NSWindow& window, const KeptComposition& kept, const std::string& committed) {
    NSTextView* view = typing_view(window);
    if (view == nullptr || view != kept.view) return false;
    const std::string& all = view->string();
    const std::size_t from = text::first_chars(all, kept.range.location).size();
    const std::size_t to = text::first_chars(all, kept.range.location + kept.range.length).size();
    if (all.substr(from, to - from) != kept.text) return false;
    if (committed == kept.text) return true;
    NSRange selection = view->selected_range();
    view->set_selected_range(kept.range);
    view->insert_text(committed);
    if (selection.location >= kept.range.location + kept.range.length)
      selection.location = selection.location + text::char_count(committed) - kept.range.length;
    view->set_selected_range(selection);
    window.needs_display = true;
    return true;
  }

  // Text the input method committed is typed where the keyboard is.
  void input_method_commit(xcb_window_t id, const std::string& text) {
    show_preedit();
    const auto kept = std::exchange(kept_composition, std::nullopt);
    std::vector<xcb_key_press_event_t> held = keys_given_back.answered();
    NSWindow* window = window_for(id);
    if (window != nullptr && !(kept && replace_kept(*window, *kept, text))) type_committed(*window, text);
    handle_held_keys(std::move(held));
  }

  void type_committed(NSWindow& window, const std::string& text) {
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = &window;
    event.key_code = 0xFFFF;
    event.characters = text;
    event.characters_ignoring_modifiers = text;
    NSApplication::shared().send_event(event);
  }

  void input_method_preedit(xcb_window_t id, const std::string& text, std::size_t caret) {
    pending_preedit = Preedit{id, text, caret};
    handle_held_keys(keys_given_back.answered());
  }

  // The text the input method composes shows in the field as marked text.
  void show_preedit() {
    if (!pending_preedit) return;
    const auto [id, text, caret] = *std::exchange(pending_preedit, std::nullopt);
    NSWindow* window = window_for(id);
    NSTextView* view = window != nullptr ? typing_view(*window) : nullptr;
    if (view == nullptr || (text.empty() && !view->has_marked_text())) return;
    typing_into = view;
    view->set_marked_text(text, caret);
    window->needs_display = true;
  }

  // Tells the input method where the caret of the key window's field is, for its candidate
  // window; and what it composed for a field the person left is dropped.
  void tell_caret(NSWindow& window, const XWindow& xw) {
    if (!input_method || !window.is_key_window()) return;
    NSTextView* view = typing_view(window);
    if (typing_into != nullptr && view != typing_into) {
      input_method->reset(xw.id);
      typing_into = nullptr;
    }
    const std::optional<NSRect> caret = view != nullptr ? view->caret_rect_in_window() : std::nullopt;
    if (!caret) return;
    const auto x = static_cast<int16_t>(std::lround(caret->x * scale));
    const auto y = static_cast<int16_t>(std::lround((xw.frame.height - xw.top_inset - caret->y) * scale));
    if (caret_told == std::tuple{xw.id, x, y}) return;
    caret_told = {xw.id, x, y};
    input_method->caret_at(xw.id, x, y);
  }

  // A pressed key through the person's Compose table; a sequence is of one window's keys.
  ComposedKey compose(const NSWindow& window, xkb_keysym_t sym, bool shortcut) {
    if (!composer) {
      const std::string locale = compose_locale_from_environment();
      auto table = compose_table_for_locale(xkb, locale);
      if (!table) std::fprintf(stderr, "orbitnest: %s; dead keys and the Compose key compose nothing\n",
                               table.error().message().c_str());
      composer.emplace(table ? std::move(*table) : ComposeTableRef());
    }
    if (composing_in != &window) composer->reset();
    composing_in = &window;
    return composer->press(sym, shortcut);
  }

  // Where the X window's top left is on the screen, in device pixels.
  NSPoint x_origin(const XWindow& xw) const {
    int16_t x, y;
    uint16_t w, h;
    x_geometry(xw, xw.frame, x, y, w, h);
    return {static_cast<double>(x), static_cast<double>(y)};
  }

  void place_embedded(XWindow& xw, const DisplayList& list) {
    if (!embedded) return;
    const std::vector<EmbeddedPlacement> placements = embedded_placements(list);
    if (placements.empty() && !embedded->hosts_any(xw.id)) return;
    embedded->place(xw.id, placements, scale, xw.top_inset, x_origin(xw));
    if (!placements.empty()) embedded->grab_shortcuts(xw.id);
  }

  // A key had the engine make a page's window: as it appears, the window manager or the engine
  // may give it the keyboard before it is out of sight, and the keys typed meanwhile would go to
  // it. Until then they come to the key window, whichever window has the X focus.
  void keep_keys_for_window() {
    if (!embedded || !embedded->awaiting_window()) return;
    take_keys_for_key_window();
  }
  // Something of the engine's appears under the person's typing in its window: the keys come to
  // the key window meanwhile, whose views pass on those that were meant for it.
  void keep_keys_for_engine() {
    if (!embedded || !embedded->keeping_keys()) return;
    take_keys_for_key_window();
  }
  void take_keys_for_key_window() {
    if (keys_kept_for_window) return;
    XWindow* xw = mapped_window(NSApplication::shared().key_window());
    if (xw == nullptr) return;
    auto* reply = xcb_grab_keyboard_reply(
        conn, xcb_grab_keyboard(conn, 1, xw->id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    keys_kept_for_window = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
  }
  void end_keys_kept_for_window() {
    if (!keys_kept_for_window || (embedded && (embedded->awaiting_window() || embedded->keeping_keys()))) return;
    keys_kept_for_window = false;
    xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
  }

  // Asking for this when the keyboard is not held changes nothing.
  void let_keyboard_go() {
    if (!keyboard_may_be_held) return;
    if (keyboard_awaited_by != nullptr) {
      const NSWindow* key = NSApplication::shared().key_window();
      if (key == keyboard_awaited_by && key->is_visible() && focused != key && now_ms() < keyboard_awaited_until)
        return;
      keyboard_awaited_by = nullptr;
    }
    keyboard_may_be_held = false;
    xcb_allow_events(conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(conn);
  }

  // Where the keyboard goes when the window should have it (beside embedded windows, a child
  // of its own).
  xcb_window_t keyboard_window(const XWindow& xw) const {
    return embedded ? embedded->keyboard_window(xw.id) : xw.id;
  }

  // The X window of a toolkit window that can take the keyboard now: shown and mapped.
  XWindow* mapped_window(const NSWindow* window) {
    auto it = window != nullptr ? windows.find(window) : windows.end();
    if (it == windows.end() || !it->second.mapped) return nullptr;
    const NSWindow* living = alive(window, it->second);
    return living != nullptr && living->is_visible() ? &it->second : nullptr;
  }

  void give_keyboard(const NSWindow& window, const XWindow& xw) {
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, keyboard_window(xw), XCB_CURRENT_TIME);
    focused = &window;
    if (&window == keyboard_awaited_by) let_keyboard_go();
  }

  // The keyboard follows the toolkit's key window: when the toolkit made another of its windows
  // key (an alert that closed gave it back, a menu went away), the X focus goes there too. A
  // window of another program that took the keyboard keeps it: the key window did not change.
  void follow_key_window() {
    const NSWindow* key = NSApplication::shared().key_window();
    if (key == focused) return;
    if (XWindow* xw = mapped_window(key)) give_keyboard(*key, *xw);
  }

  // While a modal window (an alert, a file chooser) is up, the keyboard landing anywhere else of
  // ours (a window manager giving it to the window below, a menu's window that went away, the
  // page of the window below taking it back) goes back to the modal window. True when it did.
  bool keep_keyboard_on_modal_window(const xcb_focus_in_event_t& e) {
    if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) return false;
    NSWindow* modal = NSApplication::shared().modal_window();
    XWindow* xw = mapped_window(modal);
    if (xw == nullptr || e.event == xw->id || e.event == keyboard_window(*xw)) return false;
    // A question shown while the person typed elsewhere leaves the keyboard where it is.
    if (!modal->is_key_window() && NSApplication::shared().key_window() != nullptr) return false;
    // A menu the modal window opened has the keyboard while it runs.
    const NSWindow* key = NSApplication::shared().key_window();
    if (key != modal && key != nullptr && windows.contains(key) && windows[key].id == e.event) return false;
    give_keyboard(*modal, *xw);
    if (!modal->is_key_window()) modal->make_key_window();
    return true;
  }

  // The keyboard fell to nowhere (the window that had it went away, a menu's say), and X tells
  // the windows under the pointer, which do not have it. It goes to the key window; true when
  // there is one to take it.
  bool give_fallen_keyboard_to_key_window(const xcb_focus_in_event_t& e) {
    const bool to_nowhere = e.detail == XCB_NOTIFY_DETAIL_POINTER || e.detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
                            e.detail == XCB_NOTIFY_DETAIL_NONE;
    if (!to_nowhere || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) return false;
    const NSWindow* key = NSApplication::shared().key_window();
    XWindow* xw = mapped_window(key);
    if (xw == nullptr) return false;
    give_keyboard(*key, *xw);
    return true;
  }

  void handle(xcb_generic_event_t* generic) {
    NSApplication& app = NSApplication::shared();
    if (desktop_scale && desktop_scale->notice(generic)) rescale(desktop_scale->scale());
    if (input_method && input_method->filter(generic)) return;
    if (xkb_event_base != 0 && (generic->response_type & 0x7F) == xkb_event_base) {
      keyboard_notice(generic);
      return;
    }
    if (key_activity && key_activity->handle(generic)) return;
    if ((generic->response_type & 0x7F) == XCB_FOCUS_IN) {
      const auto& e = *reinterpret_cast<xcb_focus_in_event_t*>(generic);
      if (keep_keyboard_on_modal_window(e) || give_fallen_keyboard_to_key_window(e)) return;
    }
    if (embedded) {
      if (embedded->handle(generic)) return;
      // Keys and focus on a window's key sink are the window's.
      const uint8_t type = generic->response_type & 0x7F;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* e = reinterpret_cast<xcb_key_press_event_t*>(generic);
        e->event = embedded->toolkit_window_for(e->event);
      } else if (type == XCB_FOCUS_IN) {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(generic);
        e->event = embedded->toolkit_window_for(e->event);
      }
    }
    switch (generic->response_type & 0x7F) {
      case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(generic);
        for (auto& [w, xw] : windows) {
          if (xw.id == e->window && e->count == 0) blit(xw);
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(generic);
        for (auto& [w, xw] : windows) {
          if (xw.id != e->window) continue;
          xw.mapped = true;
          // A key window takes the keyboard as soon as it can.
          if (NSWindow* window = window_for(e->window); window != nullptr && window->is_key_window()) {
            give_keyboard(*window, xw);
          }
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(generic);
        for (auto& [w, xw] : windows) {
          if (xw.id == e->window) xw.reparented = e->parent != screen->root;
        }
        break;
      }
      case XCB_MAPPING_NOTIFY:
        // Keyboard mappings only: a pointer's buttons mapped anew change no key.
        if (reinterpret_cast<xcb_mapping_notify_event_t*>(generic)->request != XCB_MAPPING_POINTER) reload_keymap();
        break;
      case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(generic);
        NSWindow* window = window_for(e->window);
        if (window == nullptr) break;
        XWindow& xw = windows[window];
        NSRect frame = xw.frame;
        frame.width = e->width / scale;
        const double top = frame.max_y();
        frame.height = e->height / scale + xw.top_inset;
        frame.y = top - frame.height;
        // Under a window manager only its own (synthetic) notices give the place on the screen; a
        // real one counts from the frame it put round the window.
        if ((generic->response_type & 0x80) || !xw.reparented) {
          frame.x = e->x / scale;
          frame.y = screen_height() - (e->y + e->height) / scale;
        }
        if (frame == xw.frame) break;
        if (frame.size() != xw.frame.size()) cairo_xcb_surface_set_size(xw.surface, e->width, e->height);
        xw.frame = frame;
        if (embedded) embedded->top_moved(xw.id, x_origin(xw));
        window->set_frame(frame);
        window->needs_display = true;
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<xcb_client_message_event_t*>(generic);
        if (drops && drops->handle(*e)) break;
        if (e->type == wm_protocols && e->data.data32[0] == wm_delete) {
          if (NSWindow* window = window_for(e->window)) window->perform_close();
        }
        break;
      }
      case XCB_FOCUS_IN: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(generic);
        NSWindow* window = window_for(e->event);
        if (window == nullptr) break;
        // The toolkit made another window key (a new window, one a dialog gave the keyboard
        // back to) and the X focus has not reached it yet, or the window is not even on the X
        // server yet (a menu opening as the window before it went away): focus landing elsewhere
        // meanwhile is left over (a page's window activating itself, a fallback as a window went
        // away), not the person's choice, and goes on to the key window once it can take it.
        NSWindow* key = app.key_window();
        if (key != nullptr && key != window && key != confirmed && key->is_visible()) {
          if (XWindow* xw = mapped_window(key)) give_keyboard(*key, *xw);
          break;
        }
        focused = window;
        confirmed = window;
        if (input_method) input_method->focus(windows[window].id);
        if (!window->is_key_window()) {
          window->make_key_window();
          window->make_main_window();
        }
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(generic);
        const bool press = (generic->response_type & 0x7F) == XCB_BUTTON_PRESS;
        NSWindow* window = window_for(e->event);
        if (window == nullptr) break;
        const XWindow& xw = windows[window];
        if (auto delta = wheel_delta(e->detail)) {
          if (press) notch(*window, *e, *delta);
          break;
        }
        if (e->detail == 2) {
          // The middle button: pastes the primary selection where it falls, in our own fields.
          NSEvent event = mouse_event(press ? NSEventType::other_mouse_down : NSEventType::other_mouse_up, *window,
                                      xw, e->event_x, e->event_y, e->state);
          event.button_number = 2;
          event.click_count = 1;
          app.send_event(event);
          break;
        }
        if (e->detail != 1 && e->detail != 3) break;
        const bool left = e->detail == 1;
        NSEventType type = left ? (press ? NSEventType::left_mouse_down : NSEventType::left_mouse_up)
                                : (press ? NSEventType::right_mouse_down : NSEventType::right_mouse_up);
        NSEvent event = mouse_event(type, *window, xw, e->event_x, e->event_y, e->state);
        event.click_count = press ? clicks.press(e->detail, static_cast<int>(e->event_x / scale),
                                                 static_cast<int>(e->event_y / scale), e->time)
                                  : 1;
        if (left) left_down = press;
        app.send_event(event);
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(generic);
        NSWindow* window = window_for(e->event);
        if (window == nullptr) break;
        XWindow& xw = windows[window];
        const bool dragging = (e->state & XCB_BUTTON_MASK_1) != 0;
        NSEvent event = mouse_event(dragging ? NSEventType::left_mouse_dragged : NSEventType::mouse_moved, *window,
                                    xw, e->event_x, e->event_y, e->state);
        app.send_event(event);
        if (window_for(e->event) == window) {
          pointer_window = window;
          pointer_at = event.location_in_window;
          show_cursor(*window, xw);
        }
        break;
      }
      case XCB_LEAVE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(generic);
        NSWindow* window = window_for(e->event);
        if (window != nullptr && window == pointer_window)
          pointer_window = nullptr;
        // The pointer went out of the window, or into a window inside it (another program's page,
        // whose moves stop there), not for a grab: a move to where it went tells the views under
        // it that it left them.
        if (window != nullptr && e->mode == XCB_NOTIFY_MODE_NORMAL && (e->state & XCB_BUTTON_MASK_1) == 0) {
          app.send_event(mouse_event(NSEventType::mouse_moved, *window, windows[window], e->event_x,
                                     e->event_y, e->state));
        }
        break;
      }
      case XCB_KEY_PRESS: {
        keyboard_may_be_held = embedded != nullptr;
        const NSWindow* key_before = app.key_window();
        key(*reinterpret_cast<xcb_key_press_event_t*>(generic), true);
        if (const NSWindow* key_now = app.key_window();
            keyboard_may_be_held && key_now != nullptr && key_now != key_before && key_now != focused) {
          keyboard_awaited_by = key_now;
          keyboard_awaited_until = now_ms() + kKeyboardAwaitMs;
        }
        keep_keys_for_window();
        let_keyboard_go();
        break;
      }
      case XCB_KEY_RELEASE:
        key(*reinterpret_cast<xcb_key_press_event_t*>(generic), false);
        break;
      default:
        break;
    }
  }
};

X11Display::X11Display(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Display::~X11Display() = default;

Result<std::shared_ptr<X11Display>> X11Display::connect(const std::string& display_name, double scale) {
  auto state = std::make_unique<State>();
  int screen_number = 0;
  state->conn = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  if (xcb_connection_has_error(state->conn)) {
    return Error("cannot connect to the X server " + (display_name.empty() ? std::string("of $DISPLAY") : display_name));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(state->conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  state->screen = it.data;
  state->visual = visual_of(state->screen);
  if (state->screen == nullptr || state->visual == nullptr) return Error("the X server has no usable screen");
  xcb_cursor_context_new(state->conn, state->screen, &state->cursors);
  state->wm_protocols = intern(state->conn, "WM_PROTOCOLS");
  state->wm_delete = intern(state->conn, "WM_DELETE_WINDOW");
  state->net_wm_name = intern(state->conn, "_NET_WM_NAME");
  state->utf8_string = intern(state->conn, "UTF8_STRING");
  state->motif_wm_hints = intern(state->conn, "_MOTIF_WM_HINTS");
  state->net_active_window = intern(state->conn, "_NET_ACTIVE_WINDOW");
  state->net_wm_user_time = intern(state->conn, "_NET_WM_USER_TIME");
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(state->conn, &xcb_shape_id);
  state->shapes = shape != nullptr && shape->present;
  state->shares_images = server_takes_shared_images(state->conn, *state->screen, *state->visual);
  if (state->shares_images) {
    state->put_gc = xcb_generate_id(state->conn);
    const uint32_t no_exposures = 0;
    xcb_create_gc(state->conn, state->put_gc, state->screen->root, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  }

  state->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  uint8_t xkb_event_base = 0;
  if (state->xkb != nullptr &&
      xkb_x11_setup_xkb_extension(state->conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkb_event_base,
                                  nullptr)) {
    state->keyboard_device = xkb_x11_get_core_keyboard_device_id(state->conn);
    state->xkb_event_base = xkb_event_base;
  }

  if (scale <= 0) {
    if (const auto chosen = screen_scale_from_environment()) {
      scale = *chosen;
    } else {
      state->desktop_scale.emplace(state->conn, screen_number, state->screen->root);
      scale = state->desktop_scale->scale();
    }
  }
  state->scale = scale;
  if (const auto name = input_method_named(std::getenv("XMODIFIERS"))) {
    State* s = state.get();
    state->input_method = std::make_unique<X11InputMethod>(
        state->conn, screen_number, *name,
        X11InputMethod::Callbacks{
            .commit = [s](xcb_window_t id, const std::string& text) { s->input_method_commit(id, text); },
            .preedit = [s](xcb_window_t id, const std::string& text,
                           std::size_t caret) { s->input_method_preedit(id, text, caret); },
            .key = [s](const xcb_key_press_event_t& e) {
              s->key(e, (e.response_type & 0x7F) == XCB_KEY_PRESS, true);
            }});
  }
  state->embedded =
      std::make_unique<X11EmbeddedWindows>(state->conn, state->screen->root, state->shares_images);
  state->embedded->on_keys_to_keep = [s = state.get()] { s->keep_keys_for_engine(); };
  state->key_activity = std::make_unique<X11KeyActivity>(state->conn, state->screen->root);
  state->notch_again = std::make_unique<X11NotchAgain>(state->conn);
  if (state->keyboard_device >= 0) {
    state->follow_keyboard_layout();
    state->reload_keymap();
  }
  if (state->keys == nullptr) std::fprintf(stderr, "orbitnest: no keyboard layout from the X server; keys are ignored\n");
  set_embedded_window_host(state->embedded.get());
  state->clipboard = share_general_pasteboard(display_name);
  state->primary_selection = share_selection_pasteboard(display_name);
  State* located = state.get();
  state->drops = std::make_unique<X11DropTarget>(
      state->conn, display_name,
      [located](xcb_window_t id, int16_t root_x, int16_t root_y) { return located->drop_place(id, root_x, root_y); });
  state->set_main_screen();
  return std::make_shared<X11Display>(std::move(state));
}

void X11Display::present(NSWindow& window, const DisplayList& list) {
  State& s = *state_;
  if (s.lost) return;
  auto it = s.windows.find(&window);
  XWindow& xw = it != s.windows.end() ? it->second : s.create(window);
  if (xw.fronted != window.front_requests()) {
    xw.fronted = window.front_requests();
    s.bring_forward(xw, window);
  }
  s.set_title(xw, window.title);
  if (window.frame() != xw.frame) {
    const bool resized = window.frame().size() != xw.frame.size();
    xw.frame = window.frame();
    int16_t x, y;
    uint16_t w, h;
    s.x_geometry(xw, xw.frame, x, y, w, h);
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h};
    xcb_configure_window(s.conn, xw.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (resized) cairo_xcb_surface_set_size(xw.surface, w, h);
    if (resized && !(window.style_mask & NSWindowStyleMaskResizable))
      s.set_size_hints(xw, window, x, y, w, h);
  }
  window.invalidate_cursor_rects();
  if (s.pointer_window == &window) s.show_cursor(window, xw);
  if (auto area = s.draw(xw, list, window.frame().size(), !window.opaque)) {
    s.cut_to_drawing(xw, list);
    s.blit(xw, *area);
  }
  // Shown once it has its drawing and its shape: never as a bare rectangle first.
  if (!xw.map_asked) {
    // A window shown without the keyboard (a question that appeared while the person typed
    // elsewhere) asks the window manager not to hand it the keyboard as it maps it.
    NSApplication& app = NSApplication::shared();
    NSWindow* key = app.key_window();
    const bool titled = (window.style_mask & NSWindowStyleMaskTitled) != 0;
    if (key != &window && titled) {
      const uint32_t never = 0;
      xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, xw.id, s.net_wm_user_time, XCB_ATOM_CARDINAL, 32, 1, &never);
    }
    // It stays over the window that had the keyboard, as a dialog of it: a window manager puts a
    // window it did not focus itself below the focused one, and one that came right after the
    // person clicked into that window (a page asking on a click) counts as not focused by it
    // even when the toolkit then gives it the keyboard, so a question would sit hidden behind
    // its browser window while holding the keyboard, and a click where it seems to be would go
    // to the window over it.
    if (titled && window.parent_window() == nullptr && (key != &window || app.modal_window() == &window)) {
      const NSWindow* had_keyboard = key != &window ? key : s.focused != &window ? s.focused : s.confirmed;
      if (had_keyboard != &window) {
        if (XWindow* over = s.mapped_window(had_keyboard)) {
          xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, xw.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                              1, &over->id);
        }
      }
    }
    xcb_map_window(s.conn, xw.id);
    xw.map_asked = true;
  }
  s.place_embedded(xw, list);
  s.tell_caret(window, xw);
  s.follow_key_window();
  xcb_flush(s.conn);
}

void X11Display::window_gone(const NSWindow* window) {
  auto it = state_->windows.find(window);
  if (it == state_->windows.end()) return;
  if (state_->input_method) state_->input_method->forget(it->second.id);
  state_->destroy(it->second);
  state_->windows.erase(it);
  if (state_->focused == window) state_->focused = nullptr;
  if (state_->keyboard_awaited_by == window) state_->keyboard_awaited_by = nullptr;
  if (state_->confirmed == window) state_->confirmed = nullptr;
  if (state_->pointer_window == window) state_->pointer_window = nullptr;
  if (state_->composing_in == window) state_->composing_in = nullptr;
  if (state_->drops) state_->drops->window_gone(window);
  if (!state_->lost) xcb_flush(state_->conn);
}

bool X11Display::pump_input() {
  State& s = *state_;
  if (s.lost) return false;
  // A gesture ends once its clicks pause; no event comes to say so.
  if (s.swipe_clicks.ends_by_pause(State::now_ms())) s.end_swipe(NSEventPhase::ended);
  s.turn_due_notches();
  if (s.embedded) s.embedded->expire();
  s.let_keyboard_go();
  s.handle_held_keys(s.keys_given_back.overdue(std::chrono::steady_clock::now()));
  while (xcb_generic_event_t* event = s.next_event()) {
    s.handle(event);
    std::free(event);
  }
  if (s.embedded) s.embedded->collect_pictures();
  // The window the keys were kept from may be out of sight now, or what appeared in an engine's
  // window has been on screen long enough to take them.
  s.keep_keys_for_engine();
  s.end_keys_kept_for_window();
  if (s.keymap_stale) s.reload_keymap();
  s.show_preedit();
  if (xcb_connection_has_error(s.conn)) {
    s.lost = true;
    return false;
  }
  s.follow_key_window();
  xcb_flush(s.conn);
  return true;
}

KeyboardActivity X11Display::keyboard_activity() {
  State& s = *state_;
  KeyboardActivity activity;
  if (s.lost || !s.key_activity) return activity;
  // A busy loop may not have read the presses of the last moments yet, and a question asked now
  // would take the keyboard from the person typing them.
  s.read_raw_keys_sent_so_far();
  activity.last_press = s.key_activity->last_press();
  for (const uint8_t code : s.key_activity->held_keys()) {
    if (s.keys == nullptr) break;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(s.keys, code);
    if (is_modifier_keysym(sym)) continue;
    if (const auto key_code = key_code_for_keysym(sym)) activity.held_key_codes.push_back(*key_code);
  }
  return activity;
}

bool X11Display::wants_frame() {
  State& s = *state_;
  if (s.lost) return false;
  if (s.swipe_clicks.in_gesture() || !s.notches_to_turn.empty() ||
      (s.embedded && (s.embedded->searching() || s.embedded->reading_picture())))
    return true;
  // Keys kept from a window that may never come go back to the focus once it is overdue.
  // Keys to be kept from an engine's window whose keyboard could not be taken yet are taken at
  // the next pass.
  if (s.keys_kept_for_window || (s.embedded && s.embedded->keeping_keys())) return true;
  // Keys the input method gave back wait at most a moment for what it composed before them.
  if (s.keys_given_back.holding()) return true;
  // A reply read off the connection brings the events before it into the connection's queue,
  // where the input watcher does not see them.
  if (s.held_events.empty()) {
    if (xcb_generic_event_t* event = xcb_poll_for_queued_event(s.conn)) s.held_events.push_back(event);
  }
  return !s.held_events.empty();
}

std::optional<std::chrono::steady_clock::time_point> X11Display::next_deadline() const {
  const State& s = *state_;
  if (s.lost || !s.keyboard_may_be_held || s.keyboard_awaited_by == nullptr) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(s.keyboard_awaited_until));
}

int X11Display::input_descriptor() const {
  return state_->lost ? -1 : xcb_get_file_descriptor(state_->conn);
}

bool X11Display::input_method_listens(const NSWindow* window) const {
  const uint32_t id = x_window_for(window);
  return id != 0 && state_->input_method && state_->input_method->listens(id);
}

uint32_t X11Display::x_window_for(const NSWindow* window) const {
  auto it = state_->windows.find(window);
  return it == state_->windows.end() ? 0 : it->second.id;
}

}  // namespace orbitnest::appkit::draw::x11
