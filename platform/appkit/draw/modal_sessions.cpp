/*
 * Runs pop-up menus and alerts as nested loops that hold their caller until the user answers. Each
 * run saves the application's `modal_event_filter`, installs its own, calls `modal_turn` until an
 * answer is recorded or the loop must stop, then puts the former filter back, so sessions have to
 * end in the reverse order of their start. Event handlers only leave the answer in shared state,
 * which the loop looks at after each turn: a menu's rows and filter act on one `MenuSession`, an
 * alert's buttons and filter on its target's `response`. A submenu is another run of the menu
 * loop, started from inside the parent's.
 */
#include "platform/appkit/draw/modal_sessions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/appkit/alert.h"
#include "platform/appkit/draw/alert_input_guard.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/file_chooser.h"
#include "platform/appkit/draw/modal_wait.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"

namespace orbitnest::appkit::draw {
namespace {

constexpr double kRowHeight = 22;
constexpr double kSeparatorHeight = 9;
// Left free above the first row and below the last. `reveal` keeps the same margin, so reaching an
// end row also brings the list's edge into view.
constexpr double kPadding = 5;
// Letters typed closer together than this make one title to look for.
constexpr auto kTypingPause = std::chrono::seconds(1);

struct MenuSession;

// A row of a pop-up menu: drawn by itself, highlighted under the pointer.
class MenuRowView : public NSView {
 public:
  MenuRowView() {
    set_objc_class(runtime::ensure_class({"orbitnest::appkit::MenuRowView0.1.0", "NSView", {},
                                          {"isFlipped", "drawRect:", "mouseEntered:", "mouseUp:"}, 0}));
  }
  bool is_flipped() const override { return true; }
  void draw_rect(Canvas& canvas, NSRect r) const override;
  void mouse_entered(const NSEvent&) override;
  // Nothing happens on the press; the row is chosen on release, in `mouse_up`.
  void mouse_down(const NSEvent&) override {}
  void mouse_up(const NSEvent&) override;

  // Not owned: the session is a local of `run_at`, which sets this pointer before the row can get
  // events.
  MenuSession* session = nullptr;
  NSMenuItem* item = nullptr;
  // The row's place in the session's `rows`, separators counted, to be compared with
  // `highlighted`.
  std::size_t index = 0;
};

// It must be able to become key, as the menu's loop ends once another window is; it does not take
// the main window's place.
class MenuWindow : public NSWindow {
 public:
  bool can_become_key_window() const override { return true; }
  bool can_become_main_window() const override { return false; }
};

// The menu's frame: the wheel scrolls a list taller than the screen.
class MenuContentView : public NSView {
 public:
  MenuContentView() {
    set_objc_class(runtime::ensure_class({"orbitnest::appkit::MenuContentView0.1.0", "NSView", {}, {"scrollWheel:"}, 0}));
  }
  void scroll_wheel(const NSEvent& event) override;
  MenuSession* session = nullptr;
};

// The state of one open menu level, shared by its rows, its content view and its key filter. It
// lives on the stack of `run_at`, and those three hold plain pointers to it.
struct MenuSession {
  NSMenu& menu;
  Display& display;
  Ref<MenuWindow> window;
  std::vector<Ref<MenuRowView>> rows;
  // An index into `rows`, empty until the pointer, a key or the menu's preselected item sets it.
  std::optional<std::size_t> highlighted;
  bool done = false;
  // Null when the menu is dismissed. After a submenu it is the item chosen there, not the row that
  // opened it.
  NSMenuItem* chosen = nullptr;
  // A list taller than the screen shows a part of its rows, scrolled by `scroll` points.
  Ref<NSView> list;
  // The height of all rows with the padding at both ends; `shown_height` is the part the window
  // has room for, and the two are equal when nothing scrolls.
  double list_height = 0;
  double shown_height = 0;
  double scroll = 0;
  // Typing finds the next item whose title starts with the letters typed in a quick run.
  std::string typed;
  // When the run's last key was pressed (its event's time, 0 when the display did not say) and
  // when it was handled.
  double last_typed_at = 0;
  std::chrono::steady_clock::time_point last_typed_handled;

  bool selectable(std::size_t i) const { return rows[i]->item->enabled && !rows[i]->item->is_separator(); }

  void highlight(std::optional<std::size_t> index) {
    if (highlighted == index) return;
    highlighted = index;
    if (index) reveal(*index);
    window->needs_display = true;
  }

  // `offset` counts points from the list's top. The inner `max` keeps the upper bound from going
  // below zero, since `clamp` needs its bounds in order.
  void scroll_to(double offset) {
    offset = std::clamp(offset, 0.0, std::max(list_height - shown_height, 0.0));
    if (offset == scroll) return;
    scroll = offset;
    // Coordinates grow upwards here, so a list of 538 points in a window of 300 sits at y = -238
    // when unscrolled, its top at the window's top, and at y = 0 when scrolled to the end.
    list->set_frame({0, shown_height - list_height + scroll, list->frame().width, list_height});
    window->needs_display = true;
  }

  // Scrolls just enough for the row to show whole.
  void reveal(std::size_t index) {
    // Turned into distances from the list's top, to compare with `scroll`. With 300 points shown
    // and no scrolling yet, row 15 of plain rows runs from 335 to 357, so the list scrolls to 357
    // + 5 - 300 = 62.
    const double top = list_height - rows[index]->frame().max_y();
    const double bottom = top + rows[index]->frame().height;
    if (top - kPadding < scroll) {
      scroll_to(top - kPadding);
    } else if (bottom + kPadding > scroll + shown_height) {
      scroll_to(bottom + kPadding - shown_height);
    }
  }

  // Whether the person paused before `key`: by the times the display gave the keys when both
  // have one, as a busy machine may handle keys typed together far apart, or keys typed apart
  // together; else by when they were handled.
  bool paused_before(const NSEvent& key) const {
    if (key.timestamp > 0 && last_typed_at > 0) {
      const double pause = key.timestamp - last_typed_at;
      return pause < 0 || pause > std::chrono::duration<double>(kTypingPause).count();
    }
    return std::chrono::steady_clock::now() - last_typed_handled > kTypingPause;
  }

  // True while a run of letters is still open, which decides whether a space belongs to the title
  // or chooses the row.
  bool typing(const NSEvent& key) const { return !typed.empty() && !paused_before(key); }

  // `characters` must not be empty, as the first letter typed is read below. The pause is judged
  // before the two times are overwritten, or no run would ever end.
  void find(const NSEvent& key, const std::string& characters) {
    if (paused_before(key)) typed.clear();
    last_typed_at = key.timestamp;
    last_typed_handled = std::chrono::steady_clock::now();
    typed += text::to_ascii_lower(characters);
    // The same letter again steps on to the next item that starts with it.
    const bool stepping = typed.find_first_not_of(typed[0]) == std::string::npos;
    const std::string wanted = stepping ? typed.substr(0, 1) : typed;
    // A single or repeated letter starts after the highlighted row, so "b" typed again moves on. A
    // longer run such as "be" starts at the highlighted row itself, which keeps it while it still
    // matches. The search wraps round and leaves the highlight alone when nothing fits.
    const std::size_t from = highlighted ? *highlighted + (stepping ? 1 : 0) : 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
      const std::size_t i = (from + n) % rows.size();
      if (selectable(i) && text::to_ascii_lower(text::trim(rows[i]->item->title)).starts_with(wanted)) {
        highlight(i);
        return;
      }
    }
  }

  void step(int direction) {
    if (rows.empty()) return;
    // With nothing highlighted, the start is one step before the wanted end: down tries row 0
    // first, up tries the last row.
    std::size_t i = highlighted.value_or(direction > 0 ? rows.size() - 1 : 0);
    for (std::size_t n = 0; n < rows.size(); ++n) {
      // Adding the size first lets -1, which wraps as an unsigned number, come out right: from row
      // 0 of 5, up gives (0 + 5 - 1) % 5 = 4. At most one full round is made, so a menu with no
      // selectable row ends the search too.
      i = (i + rows.size() + static_cast<std::size_t>(direction)) % rows.size();
      if (selectable(i)) {
        highlight(i);
        return;
      }
    }
  }

  // Shared by the pointer and the keys. A plain item ends the session; a row with a submenu runs
  // that menu to its end before returning.
  void choose(std::size_t index) {
    if (index >= rows.size() || !selectable(index)) return;
    NSMenuItem* item = rows[index]->item;
    if (item->submenu) {
      const NSRect row = window_rect_top_down(*rows[index]);
      // The submenu overlaps its parent by 2 points. Its own top padding is added back: the first
      // row lies 5 below the parent's top, so its submenu opens at 5 - 5 = 0 below it, and the
      // second row's at 22.
      const NSRect frame = window->frame();
      // Beside the row, its top level with the row's.
      NSMenuItem* sub = run_at(*item->submenu, {frame.max_x() - 2, frame.max_y() - row.y + kPadding}, display);
      // The keyboard comes back before the parent's loop tests who holds it, otherwise dismissing
      // the submenu could close the parent as well. A null `sub` leaves the parent open for
      // another choice.
      window->make_key_window();
      if (sub != nullptr) {
        chosen = sub;
        done = true;
      }
      return;
    }
    chosen = item;
    done = true;
  }

  static NSMenuItem* run_at(NSMenu& menu, NSPoint top_left_on_screen, Display& display);
};

void MenuRowView::draw_rect(Canvas& canvas, NSRect r) const {
  const SystemColors& colors = SystemColors::of(effective_appearance());
  if (item->is_separator()) {
    canvas.line({r.x + 8, r.y + r.height / 2}, {r.max_x() - 8, r.y + r.height / 2}, 1, colors.bezel_border);
    return;
  }
  // The keys and the pointer skip disabled rows, but drawing checks again, so a row disabled while
  // highlighted loses its highlight.
  const bool lit = session->highlighted == index && item->enabled;
  if (lit) canvas.fill_rect({r.x + 4, r.y, r.width - 8, r.height}, 4, colors.accent);
  CGColor text = lit ? colors.text_on_accent : colors.label;
  if (!item->enabled) text = colors.placeholder;
  const NSFont font = NSFont::system_font(13);
  if (item->state == NSControlStateValueOn) canvas.symbol({r.x + 6, r.y, 16, r.height}, "checkmark", 11, NSFontWeight::bold, text);
  canvas.text({r.x + 24, r.y, r.width - 48, r.height},
              {.text = item->title, .font = font, .color = text, .ellipsis = TextEllipsis::end, .centered_vertically = true});
  if (item->submenu) {
    canvas.symbol({r.max_x() - 22, r.y, 16, r.height}, "chevron.right", 10, NSFontWeight::semibold, text);
  } else if (!item->key_equivalent.empty()) {
    canvas.text({r.x + 24, r.y, r.width - 36, r.height},
                {.text = shortcut_text(*item), .font = font, .color = lit ? text : colors.secondary_label,
                 .alignment = NSTextAlignment::right, .centered_vertically = true});
  }
}

void MenuContentView::scroll_wheel(const NSEvent& event) {
  // Precise deltas are in points and others in lines; both become rows here and points in the next
  // line. A delta of -2 lines scrolls 44 points further down the list.
  const double lines = event.has_precise_scrolling_deltas ? event.scrolling_delta_y / kRowHeight : event.scrolling_delta_y;
  session->scroll_to(session->scroll - lines * kRowHeight);
}

void MenuRowView::mouse_entered(const NSEvent&) {
  if (item->enabled && !item->is_separator()) session->highlight(index);
}

// A release outside the row, after dragging off it, chooses nothing.
void MenuRowView::mouse_up(const NSEvent& event) {
  if (bounds().contains(convert_point_from_view(event.location_in_window, nullptr))) session->choose(index);
}

// `top_left` is in screen coordinates, growing upwards. The caller is held until the menu closes,
// and gets null unless an item was chosen.
NSMenuItem* MenuSession::run_at(NSMenu& menu, NSPoint top_left, Display& display) {
  MenuSession session{menu, display, std::make_shared<MenuWindow>()};
  const double measure_size = 13;
  double width = std::max(menu.minimum_width, 160.0);
  double height = 2 * kPadding;
  for (const auto& item : menu.items()) {
    const double title = static_cast<double>(text::char_count(item->title)) * measure_size * 0.6;
    const double shortcut = static_cast<double>(shortcut_text(*item).size()) * measure_size * 0.6;
    // An estimate, at 0.6 of the font size for each character, not a measurement. "New Tab" with
    // "Ctrl+T" gives 24 + 54.6 + 30 + 46.8 + 16 = 171.4 points, more than the minimum of 160.
    width = std::max(width, 24 + title + 30 + shortcut + 16);
    height += item->is_separator() ? kSeparatorHeight : kRowHeight;
  }
  const NSRect screen = NSScreen::main_screen().frame;
  // Never wider than the screen, whatever a page asks of its element or its labels (they end in
  // an ellipsis), nor taller (the rest scrolls).
  width = std::min(width, std::max(screen.width - 16, 160.0));
  const double shown = std::min(height, std::max(screen.height - 16, 4 * kRowHeight));
  // The window hangs down from `top_left`, then is shifted to lie on the screen. In the clamps,
  // the inner `max` keeps the bounds in order for a menu larger than the screen, which then starts
  // at the screen's left or bottom edge.
  NSRect frame{top_left.x, top_left.y - shown, width, shown};
  frame.x = std::clamp(frame.x, screen.x, std::max(screen.max_x() - width, screen.x));
  frame.y = std::clamp(frame.y, screen.y, std::max(screen.max_y() - shown, screen.y));
  session.window->init_with_content_rect(frame, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  session.window->has_shadow = true;
  auto content = std::make_shared<MenuContentView>();
  content->set_frame({0, 0, width, shown});
  content->session = &session;
  content->set_wants_layer(true);
  const SystemColors& colors = SystemColors::of(NSApplication::shared().effective_appearance());
  content->layer()->background_color = colors.control_background;
  content->layer()->border_color = colors.bezel_border;
  content->layer()->border_width = 1;
  content->layer()->corner_radius = 6;
  content->layer()->masks_to_bounds = true;
  session.window->set_content_view(content);
  session.list = NSView::create({0, shown - height, width, height});
  session.list_height = height;
  session.shown_height = shown;
  content->add_subview(session.list);
  double y = kPadding;
  for (const auto& item : menu.items()) {
    const double h = item->is_separator() ? kSeparatorHeight : kRowHeight;
    auto row = std::make_shared<MenuRowView>();
    row->session = &session;
    row->item = item.get();
    row->index = session.rows.size();
    // `y` runs down from the top while frames are measured from the bottom, hence the subtraction.
    row->set_frame({0, height - y - h, width, h});
    row->add_tracking_area(NSTrackingArea::create(
        {}, NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways | NSTrackingInVisibleRect, row));
    session.list->add_subview(row);
    session.rows.push_back(row);
    // The row has to be in `rows` and the heights set by now, because `selectable` and `highlight`
    // look the row up and may scroll to it.
    if (item.get() == menu.popup_item && session.selectable(row->index)) session.highlight(row->index);
    y += h;
  }

  NSApplication& app = NSApplication::shared();
  NSWindow* previous_key = app.key_window();
  // When this is a submenu, the saved filter is the parent menu's, which must not see keys until
  // this level closes.
  auto previous_filter = std::move(app.modal_event_filter);
  MenuSession* self = &session;
  // True means the event goes no further. Mouse events pass on to the rows, while each key press
  // is swallowed, even one that does nothing here.
  app.modal_event_filter = [self](const NSEvent& event) {
    if (event.type != NSEventType::key_down) return false;
    switch (event.key_code) {
      case NSKeyCode::escape:
        self->done = true;
        return true;
      case NSKeyCode::up_arrow:
        self->step(-1);
        return true;
      case NSKeyCode::down_arrow:
        self->step(1);
        return true;
      case NSKeyCode::space:
        // Within a run of typing, a space is part of the title looked for.
        if (self->typing(event)) {
          self->find(event, " ");
          return true;
        }
        [[fallthrough]];
      case NSKeyCode::return_key:
      case NSKeyCode::keypad_enter:
        if (self->highlighted) self->choose(*self->highlighted);
        return true;
      case NSKeyCode::right_arrow:
        if (self->highlighted && self->rows[*self->highlighted]->item->submenu) self->choose(*self->highlighted);
        return true;
      case NSKeyCode::left_arrow:
        // Closes only this level: with nothing chosen, a parent menu stays open.
        self->done = true;
        return true;
      default:
        // Control characters are left out of the search. The cast matters for letters outside
        // ASCII, whose first byte could be negative as a plain `char` and fail the test.
        if (!event.characters.empty() && static_cast<unsigned char>(event.characters[0]) >= 0x20 &&
            !(event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl))) {
          self->find(event, event.characters);
        }
        return true;
    }
  };
  session.window->make_key_and_order_front();
  while (!session.done) {
    // What another program hands over opens once the menu is gone.
    if (app.take_launch_arrival()) break;
    if (!modal_turn(display)) break;
    // Another window taking the keyboard (a click elsewhere) dismisses the menu.
    if (app.key_window() != session.window.get() && !session.done) break;
  }
  app.modal_event_filter = std::move(previous_filter);
  session.window->order_out();
  // A window that has the keyboard by now, such as one the person clicked, keeps it; the former
  // one gets it back only if nobody has it.
  if (previous_key != nullptr && previous_key->is_visible() && app.key_window() == nullptr) {
    previous_key->make_key_window();
  }
  return session.chosen;
}

// Receives the alert's button clicks.
class AlertButtonTarget : public NSObject {
 public:
  AlertButtonTarget() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::appkit::AlertButtonTarget0.1.0", "NSObject", {}, {"alertButtonAction:"}, 0}));
  }
  void perform_action(const Selector& selector, NSObject* sender) override {
    if (selector == "alertButtonAction:") response = tag_of(sender);
  }
  // Empty until a button or a key answers; setting it ends the alert's loop.
  std::optional<int64_t> response;
};

}  // namespace

bool shortcut_waits_for_modal_session(const NSEvent& event) {
  NSApplication& app = NSApplication::shared();
  if (event.type != NSEventType::key_down ||
      !(event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) || !app.main_menu) {
    return false;
  }
  NSMenuItem* item = app.main_menu->item_for_key_equivalent(event);
  // An item without a target is left to the first responder, so its key is not held back.
  return item != nullptr && item->target() != nullptr;
}

bool keys_stay_in_modal_window(NSWindow& modal, const NSEvent& event) {
  if (event.type != NSEventType::key_down && event.type != NSEventType::key_up) return false;
  NSApplication& app = NSApplication::shared();
  // Done for releases as well as presses, though only a press can make this function return true.
  if (app.key_window() != &modal && modal.is_visible()) modal.make_key_window();
  return shortcut_waits_for_modal_session(event);
}

// Each loop calls this again and again and checks its own answer in between. A launch arrival is
// taken only if there is a modal window to bring forward; otherwise it stays pending.
bool modal_turn(Display& display) {
  NSApplication& app = NSApplication::shared();
  // What another program hands over waits for the session's end: its window comes forward, so
  // the person sees what holds it up.
  if (NSWindow* modal = app.modal_window(); modal != nullptr && app.take_launch_arrival()) {
    modal->make_key_and_order_front();
    app.activate();
  }
  const bool alive = display.pump_input();
  display.display_pass();
  wait_for_modal_input(display);
  // Read at the end of the turn, so that sessions ended by the input just handled stop the loop at
  // once.
  return alive && display.has_presenters() && !app.modal_sessions_ended();
}

std::string shortcut_text(const NSMenuItem& item) {
  if (item.key_equivalent.empty()) return "";
  uint64_t mask = item.key_equivalent_modifier_mask;
  std::string key = item.key_equivalent;
  // A capital letter stands for Shift, so this test has to come before the key is raised to upper
  // case: "T" with Command gives "Ctrl+Shift+T", "t" gives "Ctrl+T".
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) mask |= NSEventModifierFlagShift;
  if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  if (key == "\r") key = "Return";
  if (key == "\x1b") key = "Esc";
  if (key == "\t") key = "Tab";
  if (key == " ") key = "Space";
  std::string out;
  if (mask & NSEventModifierFlagControl) out += "Super+";
  if (mask & NSEventModifierFlagCommand) out += "Ctrl+";
  if (mask & NSEventModifierFlagOption) out += "Alt+";
  if (mask & NSEventModifierFlagShift) out += "Shift+";
  return out + key;
}

NSMenuItem* run_menu_on_display(NSMenu& menu, Display& display) {
  NSApplication& app = NSApplication::shared();
  // The last resort, 100 points in from the screen's left and top edges. A view with a window
  // comes first, then a spot just inside the key window's top left corner.
  NSPoint top_left{100, NSScreen::main_screen().frame.height - 100};
  if (NSView* view = menu.popup_view; view != nullptr && view->window() != nullptr) {
    const NSPoint in_window = view->convert_point_to_view(menu.popup_location, nullptr);
    top_left = view->window()->convert_point_to_screen(in_window);
  } else if (NSWindow* key = app.key_window()) {
    top_left = {key->frame().x + 8, key->frame().max_y() - 8};
  }
  return MenuSession::run_at(menu, top_left, display);
}

NSModalResponse run_alert_on_display(NSAlert& alert, Display& display) {
  auto target = std::make_shared<AlertButtonTarget>();
  // Any target and action a button had before are replaced, so a click does nothing but record the
  // button's tag.
  for (const auto& button : alert.buttons()) {
    button->set_target(target);
    button->action = "alertButtonAction:";
  }
  NSApplication& app = NSApplication::shared();
  auto previous_filter = std::move(app.modal_event_filter);
  NSWindow* alert_window = &alert.window();
  using Clock = std::chrono::steady_clock;
  std::optional<AlertInputGuard> guard;
  if (alert.guards_input) {
    guard = AlertInputGuard::begin(display.keyboard_activity(), alert.guarded_input_delay, NSAlert::kTypingPause,
                                   Clock::now());
    if (guard->has_keyboard) alert.take_keyboard();
  }
  // It refers to locals of this function, so it must be taken out again before the return. The
  // order of the tests counts: who has the keyboard is settled first, then the guard may hold
  // input back, and only then can a key answer.
  app.modal_event_filter = [&](const NSEvent& event) {
    const bool mouse = event.type != NSEventType::key_down && event.type != NSEventType::key_up;
    // The window manager may hand it the keyboard too.
    if (guard && alert_window->is_key_window()) guard->has_keyboard = true;
    // Shown while the person typed elsewhere: the keys still go where they went, but for the
    // shortcuts of commands, which wait as they do for any modal session.
    if (guard && !guard->has_keyboard && !mouse) return shortcut_waits_for_modal_session(event);
    // A click on the alert gives it the keyboard, and acts on the button under it: it is not
    // spent on bringing the window forward, whoever took the keyboard meanwhile.
    if (guard && event.window == alert_window && event.type == NSEventType::left_mouse_down &&
        guard->ready(Clock::now()) && !alert_window->is_key_window()) {
      alert.take_keyboard();
      guard->has_keyboard = true;
    }
    if (guard && (!mouse || event.window == alert_window) && !guard->lets_through(event, Clock::now())) return true;
    // Only the alert takes input while it runs.
    if (mouse) return event.window != alert_window && event.type != NSEventType::mouse_moved;
    if (keys_stay_in_modal_window(*alert_window, event)) return true;
    // Releases stop here, so only presses can answer or go on to the alert's window.
    if (event.type != NSEventType::key_down) return true;
    const bool is_return = event.key_code == NSKeyCode::return_key || event.key_code == NSKeyCode::keypad_enter;
    const bool is_escape = event.key_code == NSKeyCode::escape;
    // The first button with the matching key wins; the alert's own Escape answer counts only when
    // no button claims Escape.
    for (const auto& button : alert.buttons()) {
      if ((is_return && button->key_equivalent == "\r") || (is_escape && button->key_equivalent == "\x1b")) {
        target->response = button->tag();
        return true;
      }
    }
    if (is_escape && alert.escape_response) {
      target->response = *alert.escape_response;
      return true;
    }
    return false;
  };
  while (!target->response) {
    if (!modal_turn(display)) break;
    // The guard hears that the alert is up only once the display has a list for its window, not
    // from the moment the session began.
    if (guard && display.last_list(alert_window) != nullptr) guard->on_screen(Clock::now());
  }
  app.modal_event_filter = std::move(previous_filter);
  // The loop stopped without an answer, so the response is taken from `ModalScript` and not from a
  // button.
  if (!target->response) return ModalScript::safe_alert_response(alert);
  return *target->response;
}

// Calling it again replaces all three handlers, so the last display given is the one that asks.
void answer_modal_sessions_on_display(Display& display) {
  ModalScript& script = NSApplication::shared().modal_script();
  script.interactive.alert = [&display](NSAlert& alert) { return run_alert_on_display(alert, display); };
  script.interactive.menu = [&display](NSMenu& menu) { return run_menu_on_display(menu, display); };
  script.interactive.panel = [&display](NSSavePanel& panel) { return run_file_chooser_on_display(panel, display); };
}

}  // namespace orbitnest::appkit::draw
