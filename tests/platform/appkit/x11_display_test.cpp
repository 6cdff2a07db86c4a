// Toolkit windows on an X server of the test's own (Xvfb): shown where the toolkit puts them,
// moved and resized by X, clicked and typed into with xdotool, key equivalents through the main
// menu, and the server going away. Also the X input tables, which need no server.

#include "platform/appkit/draw/x11/x11_display.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
// The XKB header names a field "explicit", a word of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/alert_input_guard.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/draw/modal_sessions.h"
#include "platform/appkit/draw/modal_wait.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/draw/x11/x11_input.h"
#include "platform/appkit/draw/x11/x11_window_shape.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"
#include "tests/support/xvfb.h"

namespace orbitnest::appkit {
namespace {

using draw::x11::HeldModifiers;

TEST(X11Input, ModifiersKeysAndClicks) {
  struct Case {
    HeldModifiers held;
    uint32_t keysym;
    uint64_t flags;
  };
  const Case cases[] = {
      {{.ctrl = true}, XKB_KEY_t, NSEventModifierFlagCommand},
      {{.shift = true, .ctrl = true}, XKB_KEY_T, NSEventModifierFlagCommand | NSEventModifierFlagShift},
      {{.alt = true}, XKB_KEY_Left, NSEventModifierFlagOption},
      {{.super = true}, XKB_KEY_a, NSEventModifierFlagControl},
      {{.ctrl = true}, XKB_KEY_Tab, NSEventModifierFlagControl},
      {{.shift = true, .ctrl = true}, XKB_KEY_ISO_Left_Tab, NSEventModifierFlagControl | NSEventModifierFlagShift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(draw::x11::modifier_flags_for(c.held, c.keysym), c.flags);
  }
  EXPECT_EQ(draw::x11::key_code_for_keysym(XKB_KEY_a), NSKeyCode::a);
  EXPECT_EQ(draw::x11::key_code_for_keysym(XKB_KEY_T), 17);
  EXPECT_EQ(draw::x11::key_code_for_keysym(XKB_KEY_Return), NSKeyCode::return_key);
  EXPECT_EQ(draw::x11::key_code_for_keysym(XKB_KEY_BackSpace), NSKeyCode::delete_key);
  EXPECT_EQ(draw::x11::key_code_for_keysym(XKB_KEY_Up), NSKeyCode::up_arrow);
  EXPECT_FALSE(draw::x11::key_code_for_keysym(XKB_KEY_eacute));
  EXPECT_EQ(draw::x11::function_key_characters(XKB_KEY_Return), "\r");
  EXPECT_EQ(draw::x11::function_key_characters(XKB_KEY_Left), "\uF702");
  EXPECT_FALSE(draw::x11::function_key_characters(XKB_KEY_eacute));

  draw::x11::ClickCounter clicks;
  EXPECT_EQ(clicks.press(1, 10, 10, 1000), 1);
  EXPECT_EQ(clicks.press(1, 12, 11, 1200), 2);
  EXPECT_EQ(clicks.press(1, 12, 11, 1300), 3);
  EXPECT_EQ(clicks.press(1, 12, 11, 2000), 1);  // too late
  EXPECT_EQ(clicks.press(1, 30, 11, 2100), 1);  // too far
  EXPECT_EQ(clicks.press(3, 30, 11, 2150), 1);  // another button
}

TEST(X11Input, DesktopKeysForBackForwardAndReloadArriveAsTheMacKeys) {
  using draw::x11::mac_key_for_desktop_key;
  struct Case {
    HeldModifiers held;
    uint32_t keysym;
    uint32_t mac_keysym;  // 0: the key stays as it is
    uint64_t flags;
  };
  const Case cases[] = {
      {{.alt = true}, XKB_KEY_Left, XKB_KEY_bracketleft, NSEventModifierFlagCommand},
      {{.alt = true}, XKB_KEY_Right, XKB_KEY_bracketright, NSEventModifierFlagCommand},
      {{}, XKB_KEY_F5, XKB_KEY_r, NSEventModifierFlagCommand},
      {{.ctrl = true},
       XKB_KEY_F5,
       XKB_KEY_r,
       NSEventModifierFlagCommand | NSEventModifierFlagOption},
      {{.shift = true},
       XKB_KEY_F5,
       XKB_KEY_r,
       NSEventModifierFlagCommand | NSEventModifierFlagOption},
      {{}, XKB_KEY_Left, 0, 0},
      {{.shift = true, .alt = true}, XKB_KEY_Left, 0, 0},
      {{.ctrl = true, .alt = true}, XKB_KEY_Right, 0, 0},
      {{.alt = true}, XKB_KEY_F5, 0, 0},
      {{.shift = true, .ctrl = true}, XKB_KEY_F5, 0, 0},
      {{}, XKB_KEY_F6, 0, 0},
      // The clipboard keys of Linux text fields.
      {{.shift = true}, XKB_KEY_Insert, XKB_KEY_v, NSEventModifierFlagCommand},
      {{.ctrl = true}, XKB_KEY_Insert, XKB_KEY_c, NSEventModifierFlagCommand},
      {{.shift = true}, XKB_KEY_Delete, XKB_KEY_x, NSEventModifierFlagCommand},
      {{}, XKB_KEY_Insert, 0, 0},
      {{.shift = true, .ctrl = true}, XKB_KEY_Insert, 0, 0},
      {{}, XKB_KEY_Delete, 0, 0},
      {{.shift = true, .ctrl = true}, XKB_KEY_Delete, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    const auto mac = mac_key_for_desktop_key(c.held, c.keysym);
    ASSERT_EQ(mac.has_value(), c.mac_keysym != 0);
    if (!mac)
      continue;
    EXPECT_EQ(mac->keysym, c.mac_keysym);
    EXPECT_EQ(draw::x11::modifier_flags_for(mac->held, mac->keysym), c.flags);
  }
}

TEST(X11Input, WindowManagerFunctionsFollowTheStyleMask) {
  using draw::x11::motif_hints_for;
  constexpr uint32_t resize = 2, move = 4, minimize = 8, maximize = 16, close = 32;
  // An alert or panel: moved only, so the window manager gives it no resize handle and no
  // buttons but its title.
  EXPECT_EQ(motif_hints_for(NSWindowStyleMaskTitled)[1], move);
  EXPECT_EQ(motif_hints_for(NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                            NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable)[1],
            move | resize | minimize | maximize | close);
  EXPECT_EQ(motif_hints_for(NSWindowStyleMaskTitled)[0], 1u) << "the functions are given";
}

TEST(X11Input, QuickRunsOfSidewaysWheelClicksAreSwipeGestures) {
  using draw::x11::kSwipeGestureGapMs;
  constexpr uint64_t gap = kSwipeGestureGapMs;
  draw::x11::SwipeGestureClicks clicks;
  EXPECT_EQ(clicks.horizontal_click(1000), NSEventPhase::began);
  EXPECT_EQ(clicks.horizontal_click(1010), NSEventPhase::changed);
  EXPECT_EQ(clicks.horizontal_click(1010 + gap), NSEventPhase::changed) << "a gap just short of a pause";
  EXPECT_FALSE(clicks.ends_by_pause(1010 + 2 * gap));
  EXPECT_TRUE(clicks.ends_by_pause(1011 + 2 * gap));
  EXPECT_FALSE(clicks.ends_by_pause(1100 + 2 * gap)) << "a gesture ends once";

  EXPECT_EQ(clicks.horizontal_click(5000), NSEventPhase::began);
  EXPECT_TRUE(clicks.vertical_click(5010)) << "scrolling up or down cancels the swipe";
  EXPECT_FALSE(clicks.in_gesture());
  EXPECT_EQ(clicks.horizontal_click(5020), NSEventPhase::none) << "a diagonal scroll is no swipe";
  EXPECT_EQ(clicks.horizontal_click(5030), NSEventPhase::none);
  EXPECT_FALSE(clicks.ends_by_pause(9000));
  EXPECT_FALSE(clicks.vertical_click(9000)) << "nothing to cancel";
  EXPECT_EQ(clicks.horizontal_click(9001 + gap), NSEventPhase::began);
  // A click after a pause nobody noticed begins a new gesture.
  EXPECT_EQ(clicks.horizontal_click(9002 + 2 * gap), NSEventPhase::began);
}

// Receives actions by name and writes them down.
class ActionLog : public NSObject {
 public:
  ActionLog() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::ActionLog0.3.0",
         "NSObject",
         {},
         {"pressAction:", "newTabAction:", "goBackAction:", "quitAction:", "closeAction:", "historyAction:"},
         0}));
  }
  void perform_action(const Selector& selector, NSObject*) override {
    log += selector + " ";
    if (also) also(selector);
  }
  std::string log;
  // What the action does besides, as it is performed.
  std::function<void(const Selector&)> also;
};

// A top-level window of another program (as the engine's page windows are), made over a
// connection of its own with this process' id and a title.
class OtherProgramWindow {
 public:
  // `background` is an X pixel value (0xRRGGBB on a deep-colour screen).
  OtherProgramWindow(const std::string& display, const std::string& title, uint32_t background = 0)
      : conn_(xcb_connect(display.c_str(), nullptr)) {
    id_ = make_window(title, background);
    show(id_);
  }
  ~OtherProgramWindow() { xcb_disconnect(conn_); }

  xcb_window_t id() const { return id_; }
  // Another top-level window of the program, made over the same connection and not shown yet.
  xcb_window_t make_window(const std::string& title, uint32_t background = 0) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    root_ = screen->root;
    const xcb_window_t id = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const auto pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_flush(conn_);
    return id;
  }
  void show(xcb_window_t window) {
    xcb_map_window(conn_, window);
    xcb_flush(conn_);
  }
  // Hears the pointer move over its window, as a page's window does: the moves then stop there.
  void follow_pointer() {
    const uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(conn_, id_, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  // Whether the window is on the screen by itself: a child of the root, viewable.
  bool on_screen(xcb_window_t window) const {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
    const bool on = tree != nullptr && tree->parent == root_ && attributes != nullptr &&
                    attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(tree);
    std::free(attributes);
    return on;
  }
  // Whether the window was taken off the root.
  bool off_root(xcb_window_t window) const {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    const bool off = tree != nullptr && tree->parent != root_;
    std::free(tree);
    return off;
  }
  // How the server numbers this connection's windows.
  uint32_t client_base() const { return xcb_get_setup(conn_)->resource_id_base; }
  // The program hides its window and shows it again at once.
  void hide_and_show() {
    xcb_unmap_window(conn_, id_);
    xcb_map_window(conn_, id_);
    xcb_flush(conn_);
  }
  // The program opens a dialog for its window (a top-level window of its own, transient for it),
  // and closes it.
  xcb_window_t open_dialog() {
    const xcb_window_t dialog = make_window("other-program-dialog");
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &id_);
    show(dialog);
    return dialog;
  }
  void close_dialog(xcb_window_t dialog) {
    xcb_destroy_window(conn_, dialog);
    xcb_flush(conn_);
  }
  // The window a dialog is transient for.
  xcb_window_t transient_for(xcb_window_t dialog) const {
    auto* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t owner = XCB_NONE;
    if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
      owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return owner;
  }
  // The program gives its window the keyboard itself (as a window manager gives a new window).
  void take_keyboard(xcb_window_t window) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(conn_);
  }
  // The program paints its window all in `colour` (an X pixel value) once, and the server has
  // done it on return. It never paints again by itself, whatever the server tells it.
  void paint(uint32_t colour) {
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, id_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, 2000, 2000};
    xcb_poly_fill_rectangle(conn_, id_, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  // Whether a window its holder shows stands over it: a later child of its parent, viewable.
  bool covered() const {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, id_), nullptr);
    if (tree == nullptr)
      return false;
    auto* siblings = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, tree->parent), nullptr);
    std::free(tree);
    if (siblings == nullptr)
      return false;
    const xcb_window_t* children = xcb_query_tree_children(siblings);
    const int count = xcb_query_tree_children_length(siblings);
    bool above = false, covered = false;
    for (int i = 0; i < count && !covered; ++i) {
      if (children[i] == id_) {
        above = true;
        continue;
      }
      if (!above)
        continue;
      auto* attributes =
          xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, children[i]), nullptr);
      covered = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
    }
    std::free(siblings);
    return covered;
  }
  // Where the middle of the window (200 x 100 unless its holder resized it) is on the screen.
  std::pair<int, int> middle_on_screen() const {
    auto* geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, id_), nullptr);
    auto* at = xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, id_, root_, 0, 0), nullptr);
    std::pair<int, int> middle{-1, -1};
    if (geometry != nullptr && at != nullptr)
      middle = {at->dst_x + geometry->width / 2, at->dst_y + geometry->height / 2};
    std::free(geometry);
    std::free(at);
    return middle;
  }
  // The window that has the keyboard.
  xcb_window_t focus() const {
    auto* reply = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
  }

 private:
  xcb_atom_t atom(const std::string& name) const {
    auto* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  xcb_connection_t* conn_;
  xcb_window_t id_ = 0;
  xcb_window_t root_ = 0;
};

// Shows the other program's window where it stands.
class EmbeddedWindowView : public NSView {
 public:
  uint64_t handle = 0;
  void draw_rect(draw::Canvas& canvas, NSRect rect) const override {
    if (handle != 0) canvas.embedded_window(rect, handle);
  }
};

class X11Display : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    std::string why;
    auto started = testing::Xvfb::start(640, 480, why);
    if (!started) GTEST_SKIP() << why;
    server.emplace(std::move(*started));
    auto connected = draw::x11::X11Display::connect(server->display());
    ASSERT_TRUE(connected) << connected.error();
    x11 = *connected;
    display.add_presenter(x11);
  }
  void TearDown() override {
    display.remove_presenter(x11.get());
    x11.reset();
    AppKitTest::TearDown();
  }
  // Frames until the condition holds (at most three seconds).
  bool frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      display.pump_input();
      display.display_pass();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Frames for a while, for the display to hear what the server tells it meanwhile.
  void frames_for(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    frames_until([&] { return std::chrono::steady_clock::now() >= until; });
  }
  // A plain red button that reports its presses to the log.
  static Ref<NSButton> red_button(NSRect frame, const std::shared_ptr<ActionLog>& log) {
    auto button = NSButton::create(frame);
    button->bordered = false;
    button->title = "";
    button->set_wants_layer(true);
    button->layer()->background_color = CGColor{1, 0, 0, 1};
    button->set_target(log);
    button->action = "pressAction:";
    return button;
  }
  std::string xdotool(const std::string& arguments) { return server->run("xdotool " + arguments); }
  // For a modal loop that runs inside the test: xdotool waits beside it until the window titled
  // so has the keyboard, however long a loaded machine takes to show it (an earlier window of
  // that title does not count), then sends the input (which has no single quotes).
  void xdotool_when_shown(const std::string& title, const std::string& input) {
    xdotool_once("[ \"$(xdotool getwindowfocus getwindowname)\" = \"" + title + "\" ]", input);
  }
  // Likewise, until the keyboard has left `window` for another of ours (an untitled menu).
  void xdotool_when_keyboard_leaves(NSWindow& window, const std::string& input) {
    xdotool_once("f=$(xdotool getwindowfocus) && [ \"$f\" != " + std::to_string(x11->x_window_for(&window)) + " ]",
                 input);
  }
  void xdotool_once(const std::string& shell_test, const std::string& input) {
    server->run("timeout 120 sh -c 'until " + shell_test + "; do sleep 0.05; done; xdotool " + input +
                "' >/dev/null 2>&1 &");
  }

  struct Embedding {
    Ref<NSWindow> window;
    std::shared_ptr<EmbeddedWindowView> view;
    std::unique_ptr<OtherProgramWindow> other;
    uint64_t handle = 0;  // 0 when the host did not find the other program's window
  };
  // A key window titled "Holder" whose view, at (0, 50) 300 x 150 of its content, shows the
  // window of another program once the embedded-window host finds it by its title.
  Embedding embed_other_program(uint32_t background = 0) {
    Embedding e;
    e.window = testing::make_key_window({300, 200});
    e.window->title = "Holder";
    e.view = std::make_shared<EmbeddedWindowView>();
    e.view->set_frame({0, 50, 300, 150});
    e.window->content_view()->add_subview(e.view);
    if (!frames_until([&] { return !xdotool("search --name '^Holder$'").empty(); })) return e;
    e.other = std::make_unique<OtherProgramWindow>(server->display(), "other-program-page", background);
    auto found = std::make_shared<std::optional<uint64_t>>();
    draw::embedded_window_host()->find_window({.pid = ::getpid(), .title_prefix = "other-program"},
                                              std::chrono::seconds(10),
                                              [found](uint64_t handle) { *found = handle; });
    frames_until([&] { return found->has_value(); });
    e.handle = found->value_or(0);
    e.view->handle = e.handle;
    e.view->set_needs_display();
    return e;
  }
  // Where the middle of the other program's window is on the screen once the screen shows it in
  // `colour` (0xFFRRGGBB); {-1, -1} when it never does.
  std::pair<int, int> middle_shown_in(const OtherProgramWindow& other, uint32_t colour) {
    std::pair<int, int> middle{-1, -1};
    const bool shown = frames_until([&] {
      middle = other.middle_on_screen();
      return middle.first >= 0 && server->capture().at(middle.first, middle.second) == colour;
    });
    return shown ? middle : std::pair{-1, -1};
  }
  // An empty field in the holder's window, beside the other program's window.
  static auto empty_field_in(const Embedding& embedded) {
    auto field = NSTextField::text_field_with_string("");
    field->set_frame({10, 10, 200, 24});
    embedded.window->content_view()->add_subview(field);
    return field;
  }

  std::optional<testing::Xvfb> server;
  std::shared_ptr<draw::x11::X11Display> x11;
  draw::Display display;
};

TEST_F(X11Display, WindowsShowTheirDrawingAndTakeTheMouseAndKeyboard) {
  auto log = std::make_shared<ActionLog>();
  // Content 200 x 100 with its top left at (40, 60) of the screen (toolkit y counts upwards).
  auto window = NSWindow::create({40, 480 - 60 - 100, 200, 100}, NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
  window->title = "Probe window";
  window->set_content_view(testing::make_flipped_view({}));
  auto button = red_button({10, 10, 80, 30}, log);
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({100, 10, 90, 24});
  window->content_view()->add_subview(button);
  window->content_view()->add_subview(field);
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  auto back = NSMenuItem::create("Back", "goBackAction:", "[");
  back->set_target(log);
  file->submenu->add_item(back);
  menu->add_item(file);
  app().main_menu = menu;
  window->make_key_and_order_front();

  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name 'Probe window'").empty(); }));
  const std::string id = std::to_string(x11->x_window_for(window.get()));
  ASSERT_NE(id, "0");
  ASSERT_TRUE(frames_until([&] { return server->capture().width == 640; }));
  const draw::Bitmap screen = server->capture();
  EXPECT_EQ(screen.at(40 + 50, 60 + 25), 0xFFFF0000u);  // the button's layer
  EXPECT_NE(screen.at(40 + 5, 60 + 5), 0xFFFF0000u);

  xdotool("mousemove --sync 90 85 click 1");
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: "; })) << log->log;

  xdotool("mousemove --sync 180 82 click 1");
  ASSERT_TRUE(frames_until([&] { return field->current_editor() != nullptr; }));
  xdotool("type --delay 5 'Hello there'");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "Hello there"; })) << field->string_value();
  xdotool("key BackSpace BackSpace");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "Hello the"; })) << field->string_value();

  xdotool("key ctrl+t");
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: newTabAction: "; })) << log->log;
  EXPECT_EQ(field->string_value(), "Hello the");
  // Function and navigation keys type nothing; Alt-Left is the desktop's Back.
  xdotool("key F5 Next Prior Insert F12 alt+Left");
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: newTabAction: goBackAction: "; }))
      << log->log;
  EXPECT_EQ(field->string_value(), "Hello the");

  // X resizes and moves the window; the toolkit's frame follows (top left stays in place).
  xdotool("windowsize " + id + " 300 150");
  EXPECT_TRUE(frames_until([&] { return window->frame().size() == NSSize{300, 150 + kTitleBarHeight}; }))
      << to_string(window->frame());
  xdotool("windowmove " + id + " 10 20");
  EXPECT_TRUE(frames_until([&] { return window->frame().x == 10; })) << to_string(window->frame());
  EXPECT_EQ(window->frame().max_y(), 480 - 20 + kTitleBarHeight);

  // Ordered out: its X window goes away.
  window->order_out();
  EXPECT_TRUE(frames_until([&] { return xdotool("search --name 'Probe window'").empty(); }));
}

TEST_F(X11Display, MainMenuOpensWithF10AndAlertsAnswerToTheirKeys) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto disabled = NSMenuItem::create("Print", "pressAction:", "p");
  disabled->enabled = false;
  file->submenu->add_item(disabled);
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  menu->add_item(file);
  app().main_menu = menu;
  EXPECT_EQ(draw::shortcut_text(*new_tab), "Ctrl+T");
  auto window = testing::make_key_window({300, 200});
  window->title = "Menus";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Menus").empty(); }));

  // The menu runs its own loop inside the frame that got F10, so the keys come from a script
  // running beside the test: open, down to "File", into its submenu, past the disabled item,
  // choose.
  xdotool("key F10 sleep 0.4 key Down sleep 0.2 key Right sleep 0.4 key Down sleep 0.2 key Return >/dev/null 2>&1 &");
  EXPECT_TRUE(frames_until([&] { return log->log == "newTabAction: "; })) << log->log;
  ASSERT_EQ(app().modal_script().unanswered().size(), 0u);

  auto alert = NSAlert::create();
  alert->message_text = "Leave?";
  alert->add_button_with_title("Leave");
  alert->add_button_with_title("Cancel");
  xdotool("sleep 0.5 key Escape >/dev/null 2>&1 &");
  EXPECT_EQ(alert->run_modal(), NSAlertSecondButtonReturn);
  xdotool("sleep 0.5 key Return >/dev/null 2>&1 &");
  EXPECT_EQ(alert->run_modal(), NSAlertFirstButtonReturn);
}

// How often this thread has gone to sleep and been woken since it started.
long wakeups_of_this_thread() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("voluntary_ctxt_switches:"))
      return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// An alert that nobody touches waits for the person instead of turning 125 times a second.
TEST_F(X11Display, AnOpenAlertNobodyTouchesSleepsUntilThePersonActs) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Quiet";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Quiet").empty(); }));
  auto alert = NSAlert::create();
  alert->message_text = "Leave?";
  alert->add_button_with_title("Leave");
  alert->add_button_with_title("Cancel");
  xdotool("sleep 2 key Escape >/dev/null 2>&1 &");
  const long before = wakeups_of_this_thread();
  EXPECT_EQ(alert->run_modal(), NSAlertSecondButtonReturn);
  const long woken = wakeups_of_this_thread() - before;
  // Ten looks a second, the drawing of the alert and the key: far below the 250 of a turn
  // every 8 ms.
  EXPECT_LT(woken, 80) << "wakeups in about two seconds";
}

// An open menu or alert that nothing happens to sleeps on the display's connection until the
// person acts: while it stands open for a second and a half, its waits end by running out of
// time at most once a second (a loop looking ten times a second runs out about fifteen times).
TEST_F(X11Display, AnOpenMenuOrAlertNeverWakesByItself) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Still";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Still").empty(); }));
  auto menu = NSMenu::create("");
  for (const char* title : {"One", "Two"}) menu->add_item(NSMenuItem::create(title, std::nullopt, ""));
  menu->popup_view = window->content_view();
  menu->popup_location = {20, 20};
  auto alert = NSAlert::create();
  alert->message_text = "Still there?";
  alert->add_button_with_title("Yes");
  alert->add_button_with_title("Cancel");
  const std::vector<std::pair<const char*, std::function<bool()>>> sessions = {
      {"menu", [&] { return script().run_menu(*menu) == nullptr; }},
      {"alert", [&] { return alert->run_modal() == NSAlertSecondButtonReturn; }},
  };
  for (const auto& [name, dismissed_by_escape] : sessions) {
    SCOPED_TRACE(name);
    // Long enough for a loop that looks on its own a few times a second to look a few times.
    xdotool("sleep 1.5 key Escape >/dev/null 2>&1 &");
    const draw::ModalWaitCounts before = draw::modal_wait_counts();
    EXPECT_TRUE(dismissed_by_escape());
    const draw::ModalWaitCounts after = draw::modal_wait_counts();
    EXPECT_GT(after.waits, before.waits);
    EXPECT_LE(after.timed_out - before.timed_out, 2u);
  }
}

// News for a modal session from another thread reaches it while it sleeps: a launch handed over
// closes an open menu, a quit from outside ends an open alert with its safe answer.
TEST_F(X11Display, AModalSessionAsleepHearsOfALaunchOrAQuitAtOnce) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Waiting";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Waiting").empty(); }));
  auto menu = NSMenu::create("");
  menu->add_item(NSMenuItem::create("One", std::nullopt, ""));
  menu->popup_view = window->content_view();
  menu->popup_location = {20, 20};
  auto alert = NSAlert::create();
  alert->message_text = "Leave?";
  alert->add_button_with_title("Leave");
  alert->add_button_with_title("Cancel");
  struct Case {
    const char* name;
    std::function<void()> news;  // from another thread
    std::function<bool()> ended_by_it;
  };
  const Case cases[] = {
      {"a launch closes a menu", [] { NSApplication::shared().launched_with({}); },
       [&] { return script().run_menu(*menu) == nullptr; }},
      {"a quit ends an alert", [] { NSApplication::shared().end_modal_sessions_for_quit(); },
       [&] { return alert->run_modal() == NSAlertSecondButtonReturn; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> ended = false;
    std::atomic<bool> gave_up = false;
    std::atomic<std::uint64_t> timed_out_at_news = 0;
    std::thread other([&, waits = draw::modal_wait_counts().waits] {
      // Once the session sleeps; should the news never reach it, Escape ends it after a while.
      testing::poll_until([&] { return draw::modal_wait_counts().waits > waits + 2; }, std::chrono::seconds(10));
      timed_out_at_news = draw::modal_wait_counts().timed_out;
      c.news();
      if (!testing::poll_until([&] { return ended.load(); }, std::chrono::seconds(10))) {
        gave_up = true;
        xdotool("key Escape");
      }
    });
    EXPECT_TRUE(c.ended_by_it());
    ended = true;
    other.join();
    EXPECT_FALSE(gave_up) << "the session slept through the news";
    // Woken by the news itself, not by looking again after a while.
    EXPECT_EQ(draw::modal_wait_counts().timed_out, timed_out_at_news.load());
  }
}

// A question that guards its input, appearing while the person types into a field, leaves the
// keyboard to the field until it is clicked; Escape then gives its Escape answer.
TEST_F(X11Display, AGuardedAlertLeavesTheKeysOfAFieldBeingTypedIn) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Typing";
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({20, 20, 200, 24});
  window->content_view()->add_subview(field);
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name '^Typing$'").empty(); }));

  // Once the typing is done, a click on the question and Escape, again until it has gone: those that
  // come before it has been on the screen for a moment answer nothing, and on a loaded machine
  // that moment can start well after the window is there.
  server->run("sh -c \"xdotool type --delay 150 'hello world' && timeout 120 xdotool search --sync --name '^Asking$' && "
              "for try in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
              "xdotool search --onlyvisible --name '^Asking$' mousemove --window %1 30 30 click 1 sleep 0.3 key Escape "
              "sleep 0.3 || break; done\" >/dev/null 2>&1 &");
  ASSERT_TRUE(frames_until([&] { return !field->string_value().empty(); }));
  auto alert = NSAlert::create();
  alert->message_text = "Asking";
  alert->add_button_with_title("Allow");
  alert->add_button_with_title("Block");
  alert->escape_response = NSModalResponseCancel;
  alert->guards_input = true;
  EXPECT_EQ(alert->run_modal(), NSModalResponseCancel);
  EXPECT_EQ(field->string_value(), "hello world");
}

// Keys typed into another program while the toolkit was busy count as typing when a question
// asks, before the toolkit's loop has read them.
TEST_F(X11Display, KeysTypedElsewhereWhileTheLoopWasBusyAreTypingWhenAsked) {
  OtherProgramWindow other(server->display(), "Elsewhere");
  other.take_keyboard(other.id());
  frames_for(std::chrono::milliseconds(200));
  xdotool("type --delay 50 abc");
  const draw::KeyboardActivity activity = display.keyboard_activity();
  ASSERT_TRUE(activity.last_press) << "the presses were not read";
  EXPECT_TRUE(draw::person_is_typing(activity, std::chrono::steady_clock::now(), NSAlert::kTypingPause));
}

// Keys pressed before a guarded question has been on screen for its delay answer nothing, nor do
// the repeats of such a key held on past it; a click after the delay answers.
TEST_F(X11Display, AGuardedAlertAnswersNoKeyPressedBeforeItsDelay) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Quiet";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Quiet").empty(); }));
  auto alert = NSAlert::create();
  alert->message_text = "Guarded";
  alert->add_button_with_title("Leave");
  alert->add_button_with_title("Stay");
  alert->escape_response = NSModalResponseCancel;
  alert->guards_input = true;
  alert->guarded_input_delay = std::chrono::seconds(3);
  // Where "Stay" will be on the screen (the alert lays itself out the same way when it runs).
  alert->lay_out_window();
  const NSButton& stay = *alert->buttons()[1];
  const NSPoint in_window = stay.convert_point_to_view({stay.bounds().width / 2, stay.bounds().height / 2}, nullptr);
  const NSPoint on_screen = alert->window().convert_point_to_screen(in_window);
  xdotool_when_shown("Guarded", fmt::format("keydown Return key Escape sleep 4 keyup Return mousemove {} {} click 1",
                                            static_cast<int>(on_screen.x), static_cast<int>(480 - on_screen.y)));
  EXPECT_EQ(alert->run_modal(), NSAlertSecondButtonReturn);
}

// Notes, whenever its window loses the keyboard, whether a modal session had already begun.
class KeyLostToModal : public NSObject, public NSWindowDelegate {
 public:
  void window_did_resign_key(const NSNotification&) override {
    to_modal.push_back(NSApplication::shared().modal_window() != nullptr);
  }
  std::vector<bool> to_modal;
};

TEST_F(X11Display, FileChooserTakesATypedNameOrTheSelectedEntryAndCancels) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  testing::write_file(dir / "first.html", "1");
  testing::write_file(dir / "second.html", "2");
  auto window = testing::make_key_window({300, 200});
  auto heard = std::make_shared<KeyLostToModal>();
  window->set_delegate(heard);

  // Save: the name typed, Return; the allowed type is added.
  auto save = NSSavePanel::save_panel();
  save->directory_url = NSURL::file_url_with_path(dir.path().string());
  save->allowed_file_types = {"html"};
  xdotool_when_shown("Save", "type --delay 5 export && xdotool key Return");
  ASSERT_EQ(save->run_modal(), NSModalResponseOK);
  ASSERT_TRUE(save->url);
  EXPECT_EQ(save->url->path(), (dir / "export.html").string());

  // Open: the arrows walk the listing (the folder, then the files), Return takes the file.
  auto open = NSOpenPanel::open_panel();
  open->directory_url = save->directory_url;
  open->title = "Pick";
  xdotool_when_shown("Pick", "key Down Down Down Return");
  ASSERT_EQ(open->run_modal(), NSModalResponseOK);
  ASSERT_EQ(open->urls().size(), 1u);
  EXPECT_EQ(open->urls()[0].path(), (dir / "second.html").string());

  xdotool_when_shown("Pick", "key Escape");
  EXPECT_EQ(open->run_modal(), NSModalResponseCancel);
  EXPECT_TRUE(open->urls().empty());
  EXPECT_EQ(app().key_window(), window.get());
  // The window could tell each time that a question took the keyboard.
  EXPECT_EQ(heard->to_modal, (std::vector<bool>{true, true, true}));
}

// Makes a titled window when told to, as a menu's command that opens a browser window does.
class WindowMaker : public NSObject {
 public:
  WindowMaker() {
    set_objc_class(runtime::ensure_class({"orbitnest::test::WindowMaker0.1.0", "NSObject", {}, {"makeWindow:"}, 0}));
  }
  void perform_action(const Selector&, NSObject*) override {
    made = NSWindow::create({60, 60, 240, 120}, NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
    made->title = "Made From Menu";
    made->make_key_and_order_front();
  }
  Ref<NSWindow> made;
};

// The menu's window goes away as its command runs; a window the command makes may take the
// memory it had, and must still get an X window of its own (one the window manager may frame),
// not the menu's borderless one.
TEST_F(X11Display, AWindowAMenuCommandMakesGetsAnXWindowOfItsOwn) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Menu Host";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name 'Menu Host'").empty(); }));
  auto maker = std::make_shared<WindowMaker>();
  for (int round = 0; round < 3; ++round) {
    auto menu = NSMenu::create("Tab");
    auto item = NSMenuItem::create("Move to New Window", "makeWindow:", "");
    item->set_target(maker);
    menu->add_item(item);
    xdotool("sleep 0.5 key Down sleep 0.2 key Return >/dev/null 2>&1 &");
    ASSERT_TRUE(menu->pop_up_menu_positioning_item(nullptr, {20, 20}, window->content_view()));
    ASSERT_TRUE(maker->made);
    ASSERT_TRUE(frames_until([&] { return x11->x_window_for(maker->made.get()) != 0; }));
    const std::string id = std::to_string(x11->x_window_for(maker->made.get()));
    const std::string attributes = server->run("xwininfo -all -id " + id);
    EXPECT_NE(attributes.find("Override Redirect State: no"), std::string::npos) << attributes;
    EXPECT_NE(server->run("xprop -id " + id + " WM_NAME").find("Made From Menu"), std::string::npos);
    maker->made->order_out();
    maker->made.reset();
  }
}

// A window going away lets the X focus fall back to the window under the pointer; a menu that
// opens before that notice is read is the key window, not yet on the X server. The notice is
// left over, not the person's choice: the menu keeps the keyboard and is chosen from.
TEST_F(X11Display, AMenuOpenedAsTheWindowBeforeItGoesAwayKeepsTheKeyboard) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto host = testing::make_key_window({300, 200});
  host->title = "Under The Pointer";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name '^Under The Pointer$'").empty(); }));
  xdotool("search --name '^Under The Pointer$' mousemove --sync --window %1 150 100");
  auto other = NSWindow::create({360, 60, 200, 120}, NSWindowStyleMaskTitled);
  other->title = "Going Away";
  other->make_key_and_order_front();
  ASSERT_TRUE(frames_until([&] {
    const uint32_t id = x11->x_window_for(other.get());
    return id != 0 && xdotool("getwindowfocus").find(std::to_string(id)) != std::string::npos;
  }));

  // It goes; the X server's notice of where the keyboard fell waits, unread, as the menu opens.
  other->order_out();
  display.display_pass();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Menu");
  auto item = NSMenuItem::create("Pick", "pressAction:", "");
  item->set_target(log);
  menu->add_item(item);
  xdotool("sleep 0.5 key Down sleep 0.2 key Return >/dev/null 2>&1 &");
  EXPECT_TRUE(menu->pop_up_menu_positioning_item(nullptr, {20, 20}, host->content_view()));
  EXPECT_EQ(log->log, "pressAction: ");
}

// While an alert with a field runs, the keyboard stays with it: a window manager giving the X
// focus to the window below brings it back, typing fills the alert's field, and a shortcut of
// the window below waits. Answered, the alert gives the keyboard back to the field that had it.
TEST_F(X11Display, AnAlertKeepsTheKeyboardWhileItRunsAndGivesItBackAfter) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  menu->add_item(file);
  app().main_menu = menu;
  auto window = testing::make_key_window({300, 200});
  window->title = "Below";
  auto below_field = NSTextField::text_field_with_string("");
  below_field->set_frame({10, 10, 200, 24});
  window->content_view()->add_subview(below_field);
  window->make_first_responder(below_field.get());
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name '^Below$'").empty(); }));
  const std::string below = std::to_string(x11->x_window_for(window.get()));

  auto alert = NSAlert::create();
  alert->message_text = "Name it";
  alert->add_button_with_title("Create");
  alert->add_button_with_title("Cancel");
  auto field = NSTextField::text_field_with_string("site");
  field->set_frame({0, 0, 200, 24});
  alert->accessory_view = field;
  alert->window().initial_first_responder = field;
  xdotool_when_shown("Name it", "windowfocus " + below +
                                    " sleep 0.5 type --delay 30 Ada && xdotool sleep 0.3 key ctrl+t sleep 0.3 key Return");
  EXPECT_EQ(alert->run_modal(), NSAlertFirstButtonReturn);
  EXPECT_EQ(field->string_value(), "Ada");
  EXPECT_EQ(log->log, "");
  EXPECT_EQ(below_field->string_value(), "");
  EXPECT_EQ(app().key_window(), window.get());

  xdotool("type --delay 20 back");
  EXPECT_TRUE(frames_until([&] { return below_field->string_value() == "back"; })) << below_field->string_value();
  xdotool("key ctrl+t");
  EXPECT_TRUE(frames_until([&] { return log->log == "newTabAction: "; })) << log->log;
}

// A pop-up menu opens with its positioning item highlighted, finds items by the letters typed,
// and a list taller than the screen scrolls to the highlighted item.
TEST_F(X11Display, PopUpMenusStartAtTheirItemFindTypedTitlesAndScrollLongLists) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Long menus";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name 'Long menus'").empty(); }));
  auto menu = NSMenu::create("");
  for (int i = 0; i < 60; ++i)
    menu->add_item(NSMenuItem::create(fmt::format("Item {:02}", i), std::nullopt, ""));
  for (const char* title : {"Banana", "Blueberry", "Cherry"})
    menu->add_item(NSMenuItem::create(title, std::nullopt, ""));
  for (const auto& item : menu->items())
    item->enabled = true;
  menu->popup_view = window->content_view();
  menu->popup_location = {20, 20};
  testing::TempDir folder;
  const std::string picture = (folder.path() / "menu.png").string();

  struct Case {
    const char* typed;  // xdotool input before Return
    int positioned;     // the item it opens at, -1 for none
    const char* chosen;
  };
  const Case cases[] = {{"", 45, "Item 45"},
                        {"type --delay 60 'item 3'", -1, "Item 30"},
                        {"type --delay 60 bb", 10, "Blueberry"},
                        {"type --delay 60 c", -1, "Cherry"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    menu->popup_item = c.positioned >= 0 ? menu->items()[c.positioned].get() : nullptr;
    const std::string typing = *c.typed != 0 ? std::string(" && xdotool ") + c.typed : "";
    server->run("sh -c \"sleep 0.6" + typing + " && sleep 0.3 && import -window root png:" +
                picture + " && xdotool key Return\" >/dev/null 2>&1 &");
    NSMenuItem* chosen = script().run_menu(*menu);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->title, c.chosen);
    // The highlighted row shows on the screen, however far down the list it is.
    auto shown = draw::read_png_file(picture);
    ASSERT_TRUE(shown.has_value());
    bool highlighted = false;
    for (int y = 0; y < shown->height && !highlighted; ++y) {
      for (int x = 0; x < shown->width && !highlighted; ++x) {
        const uint32_t pixel = shown->at(x, y) & 0xFFFFFF;
        highlighted = pixel == 0x007AFF || pixel == 0x0A84FF;
      }
    }
    EXPECT_TRUE(highlighted);
  }
}

// A menu as wide as a page may ask (a select far wider than the screen, labels of thousands of
// letters) still fits the screen, its labels cut short.
TEST_F(X11Display, AMenuIsNeverWiderOrTallerThanTheScreen) {
  draw::answer_modal_sessions_on_display(display);
  script().strict = false;  // the person at the display answers
  auto window = testing::make_key_window({300, 200});
  window->title = "Wide menus";
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name 'Wide menus'").empty(); }));
  auto menu = NSMenu::create("");
  menu->minimum_width = 5000;
  for (int i = 0; i < 100; ++i) {
    auto item = NSMenuItem::create(std::string(200, 'W') + std::to_string(i), std::nullopt, "");
    item->enabled = true;
    menu->add_item(item);
  }
  menu->popup_view = window->content_view();
  menu->popup_location = {20, 20};
  testing::TempDir folder;
  const std::string measured = (folder.path() / "geometry").string();
  xdotool_when_keyboard_leaves(*window, "getwindowfocus getwindowgeometry --shell > " + measured + " && xdotool key Escape");
  EXPECT_EQ(script().run_menu(*menu), nullptr);
  const std::string geometry = testing::read_file(measured);
  const auto number = [&](const std::string& key) {
    const auto at = geometry.find("\n" + key + "=");
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 2);
  };
  const int width = number("WIDTH"), height = number("HEIGHT");
  EXPECT_GT(width, 100) << geometry;
  EXPECT_LE(width, 640) << geometry;
  EXPECT_GT(height, 100) << geometry;
  EXPECT_LE(height, 480) << geometry;
}

// Writes down the scroll events it gets.
class ScrollLog : public NSView {
 public:
  void scroll_wheel(const NSEvent& event) override { events.push_back(event); }
  std::vector<NSEvent> events;
};

TEST_F(X11Display, SidewaysWheelClicksArriveAsOneTrackpadGesture) {
  auto window = testing::make_key_window({200, 100});
  window->title = "Swipe probe";
  auto log = std::make_shared<ScrollLog>();
  log->set_frame({0, 0, 200, 100});
  window->content_view()->add_subview(log);
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name 'Swipe probe'").empty(); }));
  const std::string id = std::to_string(x11->x_window_for(window.get()));

  // Button 7 scrolls to the right: the fingers move left, towards the next page.
  xdotool("mousemove --window " + id + " --sync 100 50 click --repeat 4 --delay 20 7");
  ASSERT_TRUE(frames_until([&] { return !log->events.empty() && log->events.back().phase == NSEventPhase::ended; }));
  std::vector<NSEventPhase> phases;
  double moved = 0;
  for (const NSEvent& event : log->events) {
    phases.push_back(event.phase);
    moved += event.scrolling_delta_x;
    EXPECT_TRUE(event.has_precise_scrolling_deltas);
  }
  EXPECT_EQ(phases, (std::vector<NSEventPhase>{NSEventPhase::began, NSEventPhase::changed, NSEventPhase::changed,
                                               NSEventPhase::changed, NSEventPhase::ended}));
  EXPECT_EQ(moved, -4 * draw::x11::kSwipePointsPerClick);

  // The vertical wheel stays a plain wheel of lines.
  log->events.clear();
  xdotool("click 5");
  ASSERT_TRUE(frames_until([&] { return !log->events.empty(); }));
  EXPECT_EQ(log->events[0].phase, NSEventPhase::none);
  EXPECT_FALSE(log->events[0].has_precise_scrolling_deltas);
  EXPECT_EQ(log->events[0].scrolling_delta_y, -1);
}

// Presses and releases of the left button through XTEST, each press followed by its release in
// the same batch with no time between them, as a touchpad's tap comes: the pointer moved to each
// place of the screen first, then all of them flushed at once.
void click_at_once(const std::string& display, const std::vector<std::pair<int, int>>& places) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  for (const auto& [x, y] : places) {
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    xcb_test_fake_input(conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

// A button that acts on the click that makes its window key, as the browser's own buttons do.
class FirstClickButton : public NSButton {
 public:
  bool accepts_first_mouse(const NSEvent*) const override { return true; }
};

// A click whose press and release come together counts as one held a while: on a button of the
// key window, on one of a window that is not key (the click that makes it key acts too, on a
// view that takes the first click), and for each of several quick clicks read in one pass.
TEST_F(X11Display, AClickWhosePressAndReleaseComeTogetherCounts) {
  auto log = std::make_shared<ActionLog>();
  auto first = NSWindow::create({20, 480 - 20 - 100, 200, 100}, NSWindowStyleMaskTitled);
  first->title = "First probe";
  first->set_content_view(testing::make_flipped_view({}));
  auto button = std::make_shared<FirstClickButton>();
  button->set_frame({10, 10, 80, 30});
  button->set_target(log);
  button->action = "pressAction:";
  first->content_view()->add_subview(button);
  auto other = NSWindow::create({300, 480 - 20 - 100, 200, 100}, NSWindowStyleMaskTitled);
  other->title = "Other probe";
  other->set_content_view(testing::make_flipped_view({}));
  auto second = std::make_shared<FirstClickButton>();
  second->set_frame({10, 10, 80, 30});
  second->set_target(log);
  second->action = "historyAction:";
  other->content_view()->add_subview(second);
  other->order_front();
  first->make_key_and_order_front();
  ASSERT_TRUE(frames_until([&] {
    return !xdotool("search --name 'First probe'").empty() && !xdotool("search --name 'Other probe'").empty();
  }));
  frames_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(first->is_key_window());

  click_at_once(server->display(), {{20 + 50, 20 + 25}});
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: "; })) << log->log;

  log->log.clear();
  click_at_once(server->display(), {{300 + 50, 20 + 25}});
  EXPECT_TRUE(frames_until([&] { return log->log == "historyAction: "; })) << log->log;
  EXPECT_TRUE(other->is_key_window());

  // Three quick clicks, all read in the same pass.
  log->log.clear();
  click_at_once(server->display(), {{20 + 50, 20 + 25}, {300 + 50, 20 + 25}, {20 + 50, 20 + 25}});
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: historyAction: pressAction: "; })) << log->log;
}

// At two device pixels per point the window is drawn in device pixels (a view's edges fall on
// whole pixels), input is read back in points, and a change shows without the rest redrawn.
TEST_F(X11Display, AtScaleTwoDrawsInDevicePixelsAndReadsInputInPoints) {
  const NSScreen screen_before = NSScreen::main_screen();
  display.remove_presenter(x11.get());
  auto connected = draw::x11::X11Display::connect(server->display(), 2);
  ASSERT_TRUE(connected) << connected.error();
  x11 = *connected;
  display.add_presenter(x11);
  EXPECT_EQ(NSScreen::main_screen().backing_scale_factor, 2);
  EXPECT_EQ(NSScreen::main_screen().frame.size(), (NSSize{320, 240}));

  auto log = std::make_shared<ActionLog>();
  // Content 100 x 60 points with its top left at (20, 20) points: (40, 40) pixels.
  auto window = NSWindow::create({20, 240 - 20 - 60, 100, 60}, NSWindowStyleMaskTitled);
  window->title = "Sharp window";
  window->set_content_view(testing::make_flipped_view({}));
  const auto layered = [](NSRect frame, CGColor color) {
    auto view = testing::make_flipped_view(frame);
    view->set_wants_layer(true);
    view->layer()->background_color = color;
    return view;
  };
  auto button = red_button({10, 10, 30, 20}, log);
  window->content_view()->add_subview(button);
  window->content_view()->add_subview(layered({60, 10, 30, 20}, {0, 1, 0, 1}));
  window->make_key_and_order_front();
  ASSERT_TRUE(frames_until([&] { return server->capture().at(40 + 21, 40 + 21) == 0xFFFF0000u; }));

  const draw::Bitmap shown = server->capture();
  // The button covers pixels 20 to 79 across and 20 to 59 down of the content, not one more.
  EXPECT_EQ(shown.at(40 + 20, 40 + 20), 0xFFFF0000u);
  EXPECT_EQ(shown.at(40 + 79, 40 + 59), 0xFFFF0000u);
  EXPECT_NE(shown.at(40 + 19, 40 + 20), 0xFFFF0000u);
  EXPECT_NE(shown.at(40 + 80, 40 + 59), 0xFFFF0000u);
  EXPECT_NE(shown.at(40 + 79, 40 + 60), 0xFFFF0000u);
  EXPECT_EQ(shown.at(40 + 150, 40 + 30), 0xFF00FF00u);

  xdotool("mousemove --sync 110 90 click 1");  // (35, 25) points in the content
  EXPECT_TRUE(frames_until([&] { return log->log == "pressAction: "; })) << log->log;

  button->layer()->background_color = CGColor{0, 0, 1, 1};
  EXPECT_TRUE(frames_until([&] { return server->capture().at(40 + 50, 40 + 40) == 0xFF0000FFu; }));
  EXPECT_EQ(server->capture().at(40 + 150, 40 + 30), 0xFF00FF00u);
  NSScreen::set_main_screen(screen_before);
}

// The bytes this process has written so far, to files, pipes and sockets alike.
uint64_t bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "wchar:") return value;
  }
  return 0;
}

// A large window's drawing changed all over is shown, and with a server that maps the toolkit's
// memory it is not sent through the connection: five megabytes of a browser window's picture
// there held the server from drawing the engine's page for tens of milliseconds at every tab
// switch. A server without that extension (or on another machine) is sent the pixels instead.
TEST_F(X11Display, ALargeWindowsChangedDrawingIsShownWithoutItsPixelsGoingThroughTheConnection) {
  for (const bool shared_memory : {true, false}) {
    SCOPED_TRACE(shared_memory ? "a server sharing memory" : "a server without MIT-SHM");
    if (!shared_memory) {
      display.remove_presenter(x11.get());
      x11.reset();
      std::string why;
      auto started = testing::Xvfb::start(640, 480, why, {"-extension", "MIT-SHM"});
      ASSERT_TRUE(started) << why;
      server.emplace(std::move(*started));
      auto connected = draw::x11::X11Display::connect(server->display());
      ASSERT_TRUE(connected) << connected.error();
      x11 = *connected;
      display.add_presenter(x11);
    }
    // Content 600 x 400 with its top left at (20, 40) of the screen: 960,000 bytes of pixels.
    auto window = NSWindow::create({20, 480 - 40 - 400, 600, 400}, NSWindowStyleMaskTitled);
    window->title = "Large window";
    auto content = testing::make_flipped_view({});
    content->set_wants_layer(true);
    content->layer()->background_color = CGColor{1, 0, 0, 1};
    window->set_content_view(content);
    auto corner = testing::make_flipped_view({590, 390, 10, 10});
    corner->set_wants_layer(true);
    corner->layer()->background_color = CGColor{0, 1, 0, 1};
    content->add_subview(corner);
    window->make_key_and_order_front();
    ASSERT_TRUE(frames_until([&] { return server->capture().at(20 + 300, 40 + 200) == 0xFFFF0000u; }));

    const uint64_t before = bytes_written();
    content->layer()->background_color = CGColor{0, 0, 1, 1};
    ASSERT_TRUE(frames_until([&] { return server->capture().at(20 + 300, 40 + 200) == 0xFF0000FFu; }));
    const uint64_t written = bytes_written() - before;
    const draw::Bitmap shown = server->capture();
    // Every corner of the change, right under the title bar, and the view over it unchanged.
    EXPECT_EQ(shown.at(20, 40), 0xFF0000FFu);
    EXPECT_EQ(shown.at(20 + 589, 40 + 389), 0xFF0000FFu);
    EXPECT_EQ(shown.at(20 + 590, 40 + 390), 0xFF00FF00u);
    EXPECT_EQ(shown.at(20 + 599, 40 + 399), 0xFF00FF00u);
    if (shared_memory)
      EXPECT_LT(written, 100'000u) << "the pixels went through the connection";
    else
      EXPECT_GT(written, 960'000u);
    window->order_out();
  }
}

// A view that counts the times it heard the screen's scale changed.
class ScaleListener : public NSView {
 public:
  void view_did_change_backing_properties() override { ++changes; }
  int changes = 0;
};

// Without ORBITNEST_SCALE the desktop's scale holds (here the Xft.dpi resource), and a change
// while running is followed: windows keep their size in points, are drawn again at the new scale
// and their views hear of it.
TEST_F(X11Display, TheDesktopsScaleHoldsWithoutAnOverrideAndIsFollowedWhileRunning) {
  const NSScreen screen_before = NSScreen::main_screen();
  const char* override_before = std::getenv(draw::kScaleVariable);
  const std::string kept = override_before != nullptr ? override_before : "";
  ::unsetenv(draw::kScaleVariable);
  server->run("xrdb -load <<'END'\nXft.dpi: 192\nEND\n");
  display.remove_presenter(x11.get());
  auto connected = draw::x11::X11Display::connect(server->display());
  if (override_before != nullptr) ::setenv(draw::kScaleVariable, kept.c_str(), 1);
  ASSERT_TRUE(connected) << connected.error();
  x11 = *connected;
  display.add_presenter(x11);
  EXPECT_EQ(NSScreen::main_screen().backing_scale_factor, 2);

  // Content 100 x 60 points, its top left 20 points from the screen's: red all over.
  auto window = NSWindow::create({20, 240 - 20 - 60, 100, 60}, 0);
  window->title = "Scaled window";
  auto content = testing::make_flipped_view({});
  content->set_wants_layer(true);
  content->layer()->background_color = CGColor{1, 0, 0, 1};
  window->set_content_view(content);
  auto listener = std::make_shared<ScaleListener>();
  content->add_subview(listener);
  window->make_key_and_order_front();
  // The box of red pixels on the screen: left, top, width, height.
  struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
  };
  const auto red_box = [&] {
    const draw::Bitmap shown = server->capture();
    Box box{shown.width, shown.height, -1, -1};
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        if (shown.at(x, y) != 0xFFFF0000u) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
    return box;
  };
  Box red;
  ASSERT_TRUE(frames_until([&] { red = red_box(); return red.width() == 200 && red.height() == 120; }))
      << red.left << "," << red.top << " " << red.width() << " x " << red.height();
  EXPECT_EQ(red.left, 40);
  EXPECT_EQ(red.top, 40);

  server->run("xrdb -load <<'END'\nXft.dpi: 96\nEND\n");
  EXPECT_TRUE(frames_until([&] { red = red_box(); return red.width() == 100 && red.height() == 60; }))
      << red.left << "," << red.top << " " << red.width() << " x " << red.height();
  EXPECT_EQ(red.left, 20);
  EXPECT_EQ(red.top, 20);
  EXPECT_EQ(NSScreen::main_screen().backing_scale_factor, 1);
  EXPECT_EQ(NSScreen::main_screen().frame.size(), (NSSize{640, 480}));
  EXPECT_EQ(window->frame().size(), (NSSize{100, 60}));
  EXPECT_EQ(listener->changes, 1);
  NSScreen::set_main_screen(screen_before);
}

// Under a window manager, which holds a window to the smallest and largest sizes it was told, a
// change of the desktop's scale either way keeps windows their size in points: the sizes it holds
// them to follow the scale before the window asks for its new size.
TEST_F(X11Display, UnderAWindowManagerWindowsKeepTheirSizeInPointsAcrossScaleChanges) {
  if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
  const NSScreen screen_before = NSScreen::main_screen();
  const char* override_before = std::getenv(draw::kScaleVariable);
  const std::string kept = override_before != nullptr ? override_before : "";
  ::unsetenv(draw::kScaleVariable);
  server->run("xrdb -load <<'END'\nXft.dpi: 192\nEND\n");
  display.remove_presenter(x11.get());
  auto connected = draw::x11::X11Display::connect(server->display());
  if (override_before != nullptr) ::setenv(draw::kScaleVariable, kept.c_str(), 1);
  ASSERT_TRUE(connected) << connected.error();
  x11 = *connected;
  display.add_presenter(x11);
  ASSERT_EQ(NSScreen::main_screen().backing_scale_factor, 2);

  const pid_t window_manager = fork();
  if (window_manager == 0) {
    setenv("DISPLAY", server->display().c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  struct EndWindowManager {
    pid_t pid;
    ~EndWindowManager() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } end_window_manager{window_manager};
  ASSERT_TRUE(testing::poll_until(
      [&] { return server->run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; },
      std::chrono::seconds(20), std::chrono::milliseconds(50)));

  // One the person may resize down to a smallest size, one of a fixed size.
  auto resizable = NSWindow::create({20, 200, 300, 200}, NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
  resizable->min_size = {280, 180};
  resizable->title = "Resizable";
  auto fixed = NSWindow::create({100, 40, 200, 120}, NSWindowStyleMaskTitled);
  fixed->title = "Fixed";
  resizable->make_key_and_order_front();
  fixed->make_key_and_order_front();
  // The X window's size in pixels, as the server has it.
  const auto pixels = [&](NSWindow& window) {
    const std::string geometry = xdotool(fmt::format("getwindowgeometry {}", x11->x_window_for(&window)));
    int width = -1, height = -1;
    if (const auto at = geometry.find("Geometry: "); at != std::string::npos)
      std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
    return NSSize{static_cast<double>(width), static_cast<double>(height)};
  };
  const auto in_points_at = [&](double scale) {
    // The content's size in points; the window manager draws the title bar above it.
    const auto kept_size = [&](NSWindow& window, NSSize content) {
      const NSSize shown = pixels(window);
      return shown.width == content.width * scale && shown.height == content.height * scale &&
             window.frame().size() == NSSize{content.width, content.height + kTitleBarHeight};
    };
    // The window manager answers in its own time: a loaded machine waits longer.
    return testing::poll_until(
        [&] {
          display.pump_input();
          display.display_pass();
          return kept_size(*resizable, {300, 200}) && kept_size(*fixed, {200, 120});
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
  };
  const auto sizes = [&] {
    return fmt::format("{}x{} and {}x{} pixels, {}x{} and {}x{} points", pixels(*resizable).width,
                       pixels(*resizable).height, pixels(*fixed).width, pixels(*fixed).height, resizable->frame().width,
                       resizable->frame().height, fixed->frame().width, fixed->frame().height);
  };
  ASSERT_TRUE(in_points_at(2)) << sizes();
  server->run("xrdb -load <<'END'\nXft.dpi: 96\nEND\n");
  EXPECT_TRUE(frames_until([&] { return NSScreen::main_screen().backing_scale_factor == 1; }));
  frames_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(in_points_at(1)) << "from 2x to 1x: " << sizes();
  server->run("xrdb -load <<'END'\nXft.dpi: 192\nEND\n");
  EXPECT_TRUE(frames_until([&] { return NSScreen::main_screen().backing_scale_factor == 2; }));
  frames_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(in_points_at(2)) << "from 1x to 2x: " << sizes();
  resizable->close();
  fixed->close();
  NSScreen::set_main_screen(screen_before);
}

class HoverLog : public NSView {
 public:
  bool is_flipped() const override { return true; }
  void mouse_entered(const NSEvent&) override { log += "enter "; }
  void mouse_exited(const NSEvent&) override { log += "exit "; }
  std::string log;
};

// The pointer goes from a view straight into the other program's window beside it (from a tab to
// the page): the view hears that it left, as when the pointer leaves for a view of the toolkit's.
TEST_F(X11Display, APointerGoneIntoAnEmbeddedWindowHasLeftTheViewsItWasOver) {
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  embedded.other->follow_pointer();
  auto hover = std::make_shared<HoverLog>();
  hover->set_frame({0, 0, 300, 50});
  embedded.window->content_view()->add_subview(hover);
  hover->add_tracking_area(NSTrackingArea::create({0, 0, 300, 50}, 0x241, hover));
  const std::string id = std::to_string(x11->x_window_for(embedded.window.get()));

  xdotool("mousemove --sync --window " + id + " 150 25");
  ASSERT_TRUE(frames_until([&] { return hover->log == "enter "; })) << hover->log;
  xdotool("mousemove --sync --window " + id + " 150 120");
  EXPECT_TRUE(frames_until([&] { return hover->log == "enter exit "; })) << hover->log;
}

// The keyboard goes back to the toolkit when asked, however the embedded window came to have it:
// here it got it back after its program hid and showed it, which X tells the holder as the
// keyboard leaving the holder for the window inside.
TEST_F(X11Display, AnEmbeddedWindowGivesTheKeyboardBackWheneverAsked) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  const uint64_t handle = embedded.handle;
  OtherProgramWindow& other = *embedded.other;
  auto field = empty_field_in(embedded);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "given the keyboard" : "given it again after hiding and showing");
    host->focus_window(handle, true);
    ASSERT_TRUE(frames_until([&] { return other.focus() == other.id(); }));
    if (round == 1) {
      other.hide_and_show();
      ASSERT_TRUE(frames_until([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return other.focus() == other.id();
      }));
    }
    // The toolkit's field takes the keyboard: typed keys reach it, not the other window.
    host->focus_window(handle, false);
    embedded.window->make_first_responder(field.get());
    ASSERT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
    field->set_string_value("");
    xdotool("type --delay 20 abc");
    EXPECT_TRUE(frames_until([&] { return field->string_value() == "abc"; })) << field->string_value();
  }
}

// A shortcut typed while the embedded window has the keyboard opens a window of the toolkit's
// that takes a while to come on the screen (a loaded machine): the keys typed after it wait for
// it, however long it takes, and none reaches the embedded window meanwhile.
TEST_F(X11Display, KeysTypedAfterAShortcutWaitForTheWindowItOpensHoweverLateItShows) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  auto palette = NSWindow::create({40, 200, 300, 60}, NSWindowStyleMaskTitled);
  palette->title = "Late palette";
  palette->set_content_view(testing::make_flipped_view({}));
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({10, 10, 200, 24});
  palette->content_view()->add_subview(field);
  auto log = std::make_shared<ActionLog>();
  log->also = [&](const Selector&) {
    palette->make_key_and_order_front();
    palette->make_first_responder(field.get());
  };
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto open = NSMenuItem::create("Open Palette", "newTabAction:", "k");
  open->set_target(log);
  file->submenu->add_item(open);
  menu->add_item(file);
  app().main_menu = menu;
  host->focus_window(embedded.handle, true);
  ASSERT_TRUE(frames_until([&] { return other.focus() == other.id(); }));

  xdotool("key ctrl+k type --delay 20 default");
  // Input is read, but nothing is drawn for longer than the keyboard was once held: the palette
  // is key and not on the screen yet.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(7);
  while (std::chrono::steady_clock::now() < until) {
    display.pump_input();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(log->log, "newTabAction: ");
  ASSERT_TRUE(palette->is_key_window());
  EXPECT_EQ(field->string_value(), "");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "default"; }))
      << "the palette got: " << field->string_value();
  EXPECT_EQ(other.focus(), x11->x_window_for(palette.get()));
}

// A dialog the other program opens for its embedded window is a dialog of the toolkit window
// showing it (a window manager keeps it above that window and sends it that window's keyboard),
// has the keyboard while it shows whatever asks for the embedded window, and gives it back to the
// embedded window when it closes.
TEST_F(X11Display, ADialogOfAnEmbeddedWindowHasTheKeyboardWhileItShows) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  host->focus_window(embedded.handle, true);
  ASSERT_TRUE(frames_until([&] { return other.focus() == other.id(); }));
  const auto holder = static_cast<xcb_window_t>(std::stoul(xdotool("search --name '^Holder$'")));

  const xcb_window_t dialog = other.open_dialog();
  EXPECT_TRUE(frames_until([&] { return other.transient_for(dialog) == holder; }))
      << other.transient_for(dialog);
  EXPECT_TRUE(frames_until([&] { return other.focus() == dialog; })) << other.focus();
  // Asked for the embedded window, or clicked on it, the keyboard stays in the dialog.
  host->focus_window(embedded.handle, true);
  xdotool("mousemove --window " + std::to_string(holder) + " 150 75 click 1");
  int frames = 0;
  frames_until([&] { return ++frames == 50; });
  EXPECT_EQ(other.focus(), dialog);

  other.close_dialog(dialog);
  EXPECT_TRUE(frames_until([&] { return other.focus() == other.id(); })) << other.focus();
}

// Chooses the next layout of the keyboard's keymap, as a layout key (a group toggle) does.
void choose_next_layout(const std::string& display) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  std::free(xcb_xkb_use_extension_reply(conn, xcb_xkb_use_extension(conn, 1, 0), nullptr));
  auto* state = xcb_xkb_get_state_reply(conn, xcb_xkb_get_state(conn, XCB_XKB_ID_USE_CORE_KBD), nullptr);
  const uint8_t next = state != nullptr ? static_cast<uint8_t>(state->lockedGroup + 1) : 1;
  std::free(state);
  xcb_xkb_latch_lock_state(conn, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, next, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

// Types keys by their codes through XTEST, each with Ctrl held when asked, in the layout group in
// force (xdotool would choose the group of the keysym it looks up). Control_L is key 37, as on
// every keymap of evdev's codes, which the X server's are.
void type_keycodes(const std::string& display, const std::vector<uint8_t>& codes, bool ctrl) {
  constexpr uint8_t kControl = 37;
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  const auto fake = [&](uint8_t type, uint8_t code) {
    xcb_test_fake_input(conn, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  for (uint8_t code : codes) {
    if (ctrl) fake(XCB_KEY_PRESS, kControl);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    if (ctrl) fake(XCB_KEY_RELEASE, kControl);
  }
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

// The keyboard layout switched on the X server while the display runs: keys are read in the new
// layout at once, and the shortcut keys held before an embedded window sees them follow it: a
// French keyboard's Ctrl+A is no Ctrl+Q and its Ctrl+W closes, a German one's Ctrl+Z is no
// Ctrl+Y, a Russian one's Ctrl+Q is still Ctrl+Q, and so is the German layout's Ctrl+Y once a
// layout key has chosen it.
TEST_F(X11Display, KeysAndShortcutsFollowTheLayoutSwitchedWhileRunning) {
  if (access("/usr/bin/setxkbmap", X_OK) != 0) GTEST_SKIP() << "setxkbmap is not installed";
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  auto field = empty_field_in(embedded);
  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  for (const auto& [key, action] : {std::pair{"q", "quitAction:"}, {"w", "closeAction:"}, {"y", "historyAction:"}}) {
    auto item = NSMenuItem::create(action, std::string(action), key);
    item->set_target(log);
    file->submenu->add_item(item);
  }
  menu->add_item(file);
  app().main_menu = menu;

  const struct {
    const char* layout;  // setxkbmap's arguments
    const char* typed;   // xdotool key's arguments, typed into the toolkit's field
    const char* text;    // what the field reads then
    const char* shortcuts;  // xdotool key's arguments, typed while the other program has the keyboard
    const char* actions;
  } stages[] = {
      {"fr", "a z q", "azq", "ctrl+a ctrl+w", "closeAction: "},
      {"de", "z adiaeresis odiaeresis udiaeresis ssharp", "zäöüß", "ctrl+z ctrl+y", "historyAction: "},
      {"ru", "Cyrillic_shorti Cyrillic_ef", "йф", "ctrl+Cyrillic_shorti", "quitAction: "},
      {"-layout us,de -option grp:alt_shift_toggle", "y", "y", "ctrl+y", "historyAction: "},
  };
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.layout);
    server->run(std::string("setxkbmap ") + stage.layout);
    // The field has the keyboard: typed keys are read in the layout in force.
    host->focus_window(embedded.handle, false);
    embedded.window->make_first_responder(field.get());
    ASSERT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
    field->set_string_value("");
    xdotool(std::string("key --delay 20 ") + stage.typed);
    EXPECT_TRUE(frames_until([&] { return field->string_value() == stage.text; })) << field->string_value();
    // The other program has it: only the browser's shortcuts come to the toolkit.
    host->focus_window(embedded.handle, true);
    ASSERT_TRUE(frames_until([&] { return other.focus() == other.id(); }));
    log->log.clear();
    xdotool(std::string("key --delay 20 ") + stage.shortcuts);
    EXPECT_TRUE(frames_until([&] { return log->log == stage.actions; })) << log->log;
  }

  // A layout key chooses the German layout: its keys type, and its Ctrl+Y (where a US keyboard has
  // Z) is the shortcut while its Ctrl+Z goes on to the other program.
  choose_next_layout(server->display());
  constexpr uint8_t kY = 29, kZ = 52;  // on a US keyboard
  host->focus_window(embedded.handle, false);
  ASSERT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
  field->set_string_value("");
  type_keycodes(server->display(), {kY, kZ}, false);
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "zy"; })) << field->string_value();
  host->focus_window(embedded.handle, true);
  ASSERT_TRUE(frames_until([&] { return other.focus() == other.id(); }));
  log->log.clear();
  type_keycodes(server->display(), {kY, kZ}, true);
  EXPECT_TRUE(frames_until([&] { return log->log == "historyAction: "; })) << log->log;
}

// Dead keys (US international) and the Compose key (Right Alt) typed into a field compose there
// through the locale's Compose table; a sequence that does not compose types nothing, not even
// the key that broke it; a shortcut typed after a dead key is still the shortcut.
TEST_F(X11Display, DeadKeysAndTheComposeKeyComposeInAField) {
  if (access("/usr/bin/setxkbmap", X_OK) != 0) GTEST_SKIP() << "setxkbmap is not installed";
  server->run("setxkbmap -layout us -variant intl -option compose:ralt");
  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  menu->add_item(file);
  app().main_menu = menu;
  auto window = testing::make_key_window({300, 100});
  window->title = "Compose";
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({10, 10, 200, 24});
  window->content_view()->add_subview(field);
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name '^Compose$'").empty(); }));
  frames_for(std::chrono::milliseconds(300));

  xdotool("key --delay 20 dead_acute e dead_grave a Multi_key o c dead_acute x y dead_acute space");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "éà©y'"; })) << field->string_value();
  xdotool("key --delay 20 dead_acute ctrl+t e");
  EXPECT_TRUE(frames_until([&] { return log->log == "newTabAction: " && field->string_value() == "éà©y'e"; }))
      << log->log << " " << field->string_value();
}

// The processes named `name` speaking to the test's display (other displays may run their own).
std::vector<pid_t> processes_on_display(const std::string& name, const std::string& display) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != name) continue;
    std::ifstream environ(entry.path() / "environ");
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == "DISPLAY=" + display) found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
  }
  return found;
}

// An input method (IBus over XIM, with m17n's Vietnamese telex) runs: keys typed into a field go
// to it, the word it composes shows in the field as marked text with the caret in it, the word
// it commits replaces that, and Ctrl+T is still the shortcut. Without $XMODIFIERS naming it,
// the same keys type as they are.
TEST_F(X11Display, AnInputMethodComposesInAFieldThroughXim) {
  if (access("/usr/bin/ibus-daemon", X_OK) != 0) GTEST_SKIP() << "IBus is not installed";
  testing::TempDir home;
  const std::string ibus_env = "HOME=" + home.path().string() + " ";
  server->run(ibus_env + "ibus-daemon -d --xim --panel=disable --config=/usr/libexec/ibus-memconf >/dev/null 2>&1");
  bool engine = false;
  for (int i = 0; i < 100 && !engine; ++i) {
    server->run(ibus_env + "ibus engine m17n:vi:telex >/dev/null 2>&1");
    engine = server->run(ibus_env + "ibus engine 2>/dev/null").find("m17n:vi:telex") != std::string::npos;
    if (!engine) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!engine) GTEST_SKIP() << "IBus did not start with the m17n engine";
  const auto stop_ibus = [&] { server->run(ibus_env + "ibus exit >/dev/null 2>&1"); };

  auto log = std::make_shared<ActionLog>();
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  menu->add_item(file);
  app().main_menu = menu;

  // The display starts again, with the input method named.
  display.remove_presenter(x11.get());
  x11.reset();
  setenv("XMODIFIERS", "@im=ibus", 1);
  auto connected = draw::x11::X11Display::connect(server->display());
  unsetenv("XMODIFIERS");
  ASSERT_TRUE(connected) << connected.error();
  x11 = *connected;
  display.add_presenter(x11);

  auto window = testing::make_key_window({300, 100});
  window->title = "Input method";
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({10, 10, 250, 24});
  window->content_view()->add_subview(field);
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name '^Input method$'").empty(); }));
  for (int i = 0; i < 10 && !x11->input_method_listens(window.get()); ++i)
    frames_until([&] { return x11->input_method_listens(window.get()); });
  ASSERT_TRUE(x11->input_method_listens(window.get()));

  // Telex: "ee" is ê, a final "j" the dot below; the word is composed until a space ends it.
  xdotool("key --delay 80 v i e e t");
  NSTextView* editor = field->current_editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "viêt" && editor->has_marked_text(); }))
      << field->string_value();
  EXPECT_EQ(editor->marked_range().value_or(NSRange{}), (NSRange{0, 4}));
  EXPECT_EQ(editor->selected_range(), (NSRange{4, 0}));
  // The input method busy (held still) as the caret's place changes and the next keys come: they
  // reach it once it runs again, and the word ends.
  const std::vector<pid_t> input_method = processes_on_display("ibus-x11", server->display());
  ASSERT_FALSE(input_method.empty());
  for (const pid_t pid : input_method) kill(pid, SIGSTOP);
  field->set_frame({14, 10, 250, 24});
  frames_for(std::chrono::milliseconds(200));
  xdotool("key --delay 80 j space");
  frames_for(std::chrono::milliseconds(200));
  for (const pid_t pid : input_method) kill(pid, SIGCONT);
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "việt " && !editor->has_marked_text(); }))
      << field->string_value();
  xdotool("key ctrl+t");
  EXPECT_TRUE(frames_until([&] { return log->log == "newTabAction: "; })) << log->log;
  stop_ibus();
}

// A program the host took a window from (the engine) makes another top-level window, which a
// window manager would frame, show and give the keyboard before anyone looks for it: it goes out
// of sight before it is shown, and is there for a search. Once that program's connection has
// closed, a program the server numbers the same way shows its windows as ever.
TEST_F(X11Display, NewWindowsOfAnEmbeddedProgramWaitOutOfSightUntilFound) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;

  const xcb_window_t second = other.make_window("other-program-second");
  EXPECT_TRUE(frames_until([&] { return other.off_root(second); })) << "the new window stays on the root";
  other.show(second);
  frames_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(other.on_screen(second));
  auto found = std::make_shared<std::optional<uint64_t>>();
  host->find_window({.pid = ::getpid(), .title_prefix = "other-program-second"}, std::chrono::seconds(10),
                    [found](uint64_t handle) { *found = handle; });
  ASSERT_TRUE(frames_until([&] { return found->has_value(); }));
  EXPECT_EQ(found->value_or(0), second);

  const uint32_t base = other.client_base();
  embedded.other.reset();
  frames_for(std::chrono::milliseconds(300));
  // The server gives a new connection the lowest numbers free: a few connections in, one has the
  // closed one's.
  std::vector<std::unique_ptr<OtherProgramWindow>> later;
  while (later.size() < 30 && (later.empty() || later.back()->client_base() != base))
    later.push_back(std::make_unique<OtherProgramWindow>(server->display(), "another-program"));
  ASSERT_EQ(later.back()->client_base(), base);
  EXPECT_TRUE(frames_until([&] { return later.back()->on_screen(later.back()->id()); }))
      << "a window of another program numbered as the engine's was hidden";
  frames_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(later.back()->on_screen(later.back()->id()));
}

// A shortcut that has the embedded program make a window (Ctrl+T, a new tab's page): the keys
// typed right after it reach the field in the order typed, though the window appears and takes
// the keyboard (as a window manager or the program gives a new window) before this program,
// busy on a loaded machine, has put it out of sight.
TEST_F(X11Display, KeysTypedWhileAShortcutsWindowIsMadeReachTheField) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  auto field = empty_field_in(embedded);
  embedded.window->make_first_responder(field.get());
  auto log = std::make_shared<ActionLog>();
  log->also = [host](const Selector&) { host->expect_window(); };
  auto menu = NSMenu::create("Main");
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto new_tab = NSMenuItem::create("New Tab", "newTabAction:", "t");
  new_tab->set_target(log);
  file->submenu->add_item(new_tab);
  menu->add_item(file);
  app().main_menu = menu;
  ASSERT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
  frames_for(std::chrono::milliseconds(300));

  xdotool("key ctrl+t");
  ASSERT_TRUE(frames_until([&] { return log->log == "newTabAction: "; })) << log->log;
  // No frames from here until the keys are typed: the window is made, shown and given the
  // keyboard before the display hears of it.
  const xcb_window_t made = other.make_window("other-program-new-tab");
  other.show(made);
  other.take_keyboard(made);
  xdotool("type --delay 20 abc");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "abc"; }))
      << "the field has \"" << field->string_value() << "\"";
  EXPECT_TRUE(other.off_root(made));
  EXPECT_NE(other.focus(), made);
  // A shortcut that asks for no window holds nothing.
  log->also = nullptr;
  frames_for(std::chrono::milliseconds(300));
  xdotool("key ctrl+t type --delay 20 de");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "abcde"; }))
      << "the field has \"" << field->string_value() << "\"";
}

// A field has the keyboard as the embedded program is asked to bring its window forward (a tab of
// its shown there), and the program, late on a busy machine, takes the keyboard for its window
// while this program is busy too: the keys typed meanwhile reach the field in the order typed,
// and the keyboard comes back to this program's window.
TEST_F(X11Display, KeysTypedAsAnEmbeddedWindowIsBroughtForwardLateReachTheField) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program();
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  auto field = empty_field_in(embedded);
  embedded.window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
  frames_for(std::chrono::milliseconds(300));

  host->expect_activation(embedded.handle);
  // No frames from here until the keys are typed: the program takes the keyboard under them.
  xdotool("type --delay 20 ab");
  other.take_keyboard(other.id());
  xdotool("type --delay 20 cd");
  host->activation_answered(embedded.handle);
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "abcd"; }))
      << "the field has \"" << field->string_value() << "\"";
  EXPECT_TRUE(frames_until([&] { return other.focus() != other.id(); }));
  // Answered and undone, nothing is held: keys go where the keyboard is.
  frames_for(std::chrono::milliseconds(300));
  xdotool("type --delay 20 e");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "abcde"; }))
      << "the field has \"" << field->string_value() << "\"";
}

// A window another program titles as it makes it, before the host hears of it, is found by that
// title: no later change of it may ever say it again.
TEST_F(X11Display, AWindowTitledAsItIsMadeIsFoundByThatTitle) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  auto found = std::make_shared<std::optional<uint64_t>>();
  host->find_window({.pid = ::getpid(), .title_prefix = "other-program-titled"}, std::chrono::seconds(10),
                    [found](uint64_t handle) { *found = handle; });
  // Made, titled and shown while the host hears nothing (the test runs no frames meanwhile).
  OtherProgramWindow other(server->display(), "other-program-titled");
  ASSERT_TRUE(frames_until([&] { return found->has_value(); })) << "the window was never found";
  EXPECT_EQ(found->value_or(0), other.id());
}

// A page's picture (shown while its question is open) comes from X, which gives a window's
// pixels only where it is on the screen: a window partly past the screen's edge still has one.
TEST_F(X11Display, AnEmbeddedWindowPartlyOffTheScreenStillHasAPicture) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program(0xFF0000);
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  const uint64_t handle = embedded.handle;
  NSWindow* window = embedded.window.get();

  const struct {
    const char* where;
    NSPoint origin;  // of the window, on the 640 x 480 screen
    int seen_x;      // a column of the picture that is on the screen there
  } places[] = {{"on the screen", {100, 100}, 150},
                {"past the right edge", {540, 100}, 50},
                {"past the left edge", {-200, 100}, 250}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    window->set_frame_origin(place.origin);
    window->needs_display = true;
    const bool right_cut = place.origin.x + 300 > 640, left_cut = place.origin.x < 0;
    // What is on the screen is the window's own; what is not is plain white.
    const auto as_placed = [&](const draw::Bitmap& picture) {
      return picture.width == 300 && picture.height == 150 && picture.at(place.seen_x, 75) == 0xFFFF0000u &&
             picture.at(10, 10) == (left_cut ? 0xFFFFFFFFu : 0xFFFF0000u) &&
             picture.at(290, 140) == (right_cut ? 0xFFFFFFFFu : 0xFFFF0000u);
    };
    std::shared_ptr<const draw::Bitmap> picture;
    EXPECT_TRUE(frames_until([&] {
      picture = host->picture_of(handle);
      return picture != nullptr && as_placed(*picture);
    })) << (picture == nullptr ? "no picture"
                               : fmt::format("{:08X} {:08X} {:08X}", picture->at(place.seen_x, 75),
                                             picture->at(10, 10), picture->at(290, 140)))
        << xdotool("search --name '^Holder$' getwindowgeometry");
  }
}

// A page switched to under the cover is drawn by the other program while the cover shows the
// page left; the cover going shows it at once, without the program drawing it again (which a
// program hears of and does a frame or more later).
TEST_F(X11Display, WhatAnEmbeddedWindowDrawsUnderItsCoverShowsAsTheCoverGoes) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program(0xFF0000);
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  const std::pair<int, int> middle = middle_shown_in(other, 0xFFFF0000u);
  ASSERT_GE(middle.first, 0) << "the window was never shown";
  const auto shown = [&] { return server->capture().at(middle.first, middle.second); };

  host->cover_window(embedded.handle, true);
  // The cover's requests and the program's drawing reach the server over two connections, in
  // either order: the program draws once the server shows the cover.
  ASSERT_TRUE(frames_until([&] { return other.covered(); })) << "the window was never covered";
  other.paint(0x0000FF);
  frames_for(std::chrono::milliseconds(100));
  EXPECT_EQ(shown(), 0xFFFF0000u) << "the cover did not hide the drawing under it";
  host->cover_window(embedded.handle, false);
  EXPECT_TRUE(frames_until([&] { return shown() == 0xFF0000FFu; }))
      << fmt::format("{:08X} shown after the cover went", shown());
}

// A tab switched back to shows its page as it left it at once: a picture kept of the window as
// the screen showed it covers the window later, however the program draws meanwhile, until the
// cover goes. No picture is kept of a window the screen does not show as its program drew it.
TEST_F(X11Display, APictureKeptOfAnEmbeddedWindowCoversItLaterAsItWas) {
  draw::EmbeddedWindowHost* host = draw::embedded_window_host();
  ASSERT_NE(host, nullptr);
  Embedding embedded = embed_other_program(0xFF0000);
  ASSERT_NE(embedded.other, nullptr);
  ASSERT_EQ(embedded.handle, embedded.other->id());
  OtherProgramWindow& other = *embedded.other;
  const std::pair<int, int> middle = middle_shown_in(other, 0xFFFF0000u);
  ASSERT_GE(middle.first, 0) << "the window was never shown";
  const auto shown = [&] { return server->capture().at(middle.first, middle.second); };

  // The picture comes on another thread.
  struct Kept {
    std::mutex mutex;
    std::shared_ptr<const draw::KeptPicture> picture;
    int answers = 0;
  };
  const auto keep = [&] {
    auto kept = std::make_shared<Kept>();
    const bool asked = host->keep_picture(embedded.handle, [kept](auto picture) {
      std::lock_guard lock(kept->mutex);
      kept->picture = std::move(picture);
      ++kept->answers;
    });
    return std::pair{asked, kept};
  };
  const auto answered = [](Kept& kept) {
    std::lock_guard lock(kept.mutex);
    return kept.answers > 0;
  };
  std::shared_ptr<Kept> kept;
  // The window's holder hears from the server that it is wholly in sight a moment after it shows.
  ASSERT_TRUE(frames_until([&] {
    bool asked = false;
    std::tie(asked, kept) = keep();
    return asked;
  })) << "no picture could be asked for";
  ASSERT_TRUE(frames_until([&] { return answered(*kept); })) << "the picture never came";
  const std::shared_ptr<const draw::KeptPicture> red = kept->picture;
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->width, 300);
  EXPECT_EQ(red->height, 150);

  other.paint(0x0000FF);
  ASSERT_TRUE(frames_until([&] { return shown() == 0xFF0000FFu; }));
  ASSERT_TRUE(host->cover_window_with(embedded.handle, *red));
  EXPECT_TRUE(frames_until([&] { return shown() == 0xFFFF0000u; }))
      << fmt::format("{:08X} shown under the picture", shown());
  // Covered, the window is not shown as its program draws it.
  EXPECT_FALSE(keep().first) << "a picture was kept of the cover";
  host->cover_window(embedded.handle, false);
  EXPECT_TRUE(frames_until([&] { return shown() == 0xFF0000FFu; }))
      << fmt::format("{:08X} shown after the cover went", shown());

  // A picture of another size is none of this window's.
  draw::KeptPicture smaller = *red;
  smaller.height = 149;
  EXPECT_FALSE(host->cover_window_with(embedded.handle, smaller));
  EXPECT_TRUE(frames_until([&] { return shown() == 0xFF0000FFu; }));

  // Partly past the screen's edge, the screen cannot show what the program drew there.
  embedded.window->set_frame_origin({540, 100});
  embedded.window->needs_display = true;
  frames_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(keep().first) << "a picture was kept of a window partly off the screen";
}

// A see-through window (a floating panel) on a server without a compositor: what its drawing
// leaves clear is cut out of it, so the window below shows there rather than black, and what it
// draws half-clear or more shows in its own colour.
TEST(X11WindowShape, WhatTheDrawingLeavesClearIsLeftOut) {
  constexpr uint32_t k = 0xFF204060, half = 0x80102030, faint = 0x40000000, clear = 0;
  // Four rows of five, the first row cut at its ends as a rounded corner is; the last is the
  // title bar's, left out.
  std::vector<uint32_t> pixels = {
      clear, half, k, k, faint,  //
      k,     k,    k, k, k,      //
      k,     k,    k, k, k,      //
      clear, clear, clear, clear, clear,
  };
  const auto region = draw::x11::shown_region(pixels.data(), 5, 4, 5, 0);
  ASSERT_EQ(region.size(), 2u);
  EXPECT_EQ(region[0].x, 1);
  EXPECT_EQ(region[0].y, 0);
  EXPECT_EQ(region[0].width, 3);
  EXPECT_EQ(region[0].height, 1);
  EXPECT_EQ(region[1].x, 0);
  EXPECT_EQ(region[1].y, 1);
  EXPECT_EQ(region[1].width, 5);
  EXPECT_EQ(region[1].height, 2) << "rows alike are one rectangle";
  EXPECT_EQ(pixels[1], 0xFF204060u) << "a half-clear pixel shows in its own colour";
  EXPECT_EQ(pixels[4], faint) << "a faint one is left out as it is";
  // Rows below a title bar count from the X window's top.
  const auto below_title = draw::x11::shown_region(pixels.data(), 5, 3, 5, 1);
  ASSERT_EQ(below_title.size(), 1u);
  EXPECT_EQ(below_title[0].y, 0);
  EXPECT_EQ(below_title[0].height, 2);
}

TEST_F(X11Display, APanelWithRoundedCornersShowsTheWindowBelowAroundThem) {
  // Another program's green window at the screen's top left, and over it a see-through panel
  // whose red layer has rounded corners.
  OtherProgramWindow below(server->display(), "below", 0x00FF00);
  auto panel = NSWindow::create({20, 480 - 20 - 60, 120, 60}, NSWindowStyleMaskBorderless);
  panel->opaque = false;
  panel->background_color = NSColor::clear();
  auto content = testing::make_flipped_view({});
  content->set_wants_layer(true);
  content->layer()->background_color = CGColor{1, 0, 0, 1};
  content->layer()->corner_radius = 12;
  content->layer()->masks_to_bounds = true;
  panel->set_content_view(content);
  panel->order_front();
  ASSERT_TRUE(frames_until([&] { return server->capture().at(20 + 60, 20 + 30) == 0xFFFF0000u; }));
  const draw::Bitmap shown = server->capture();
  for (const auto& [x, y] : {std::pair{20, 20}, {20 + 119, 20}, {20, 20 + 59}, {20 + 119, 20 + 59}}) {
    SCOPED_TRACE(fmt::format("{},{}", x, y));
    EXPECT_EQ(shown.at(x, y), 0xFF00FF00u) << "the corner is not the window below";
  }
  EXPECT_EQ(shown.at(20 + 12, 20 + 1), 0xFFFF0000u) << "the panel's edge is cut away";
  EXPECT_EQ(shown.at(20 + 1, 20 + 30), 0xFFFF0000u);
  // Clicks on the cut corners are the window below's: the panel takes none there.
  EXPECT_EQ(xdotool("mousemove --sync 21 21 getmouse --shell | grep WINDOW").find(
                std::to_string(x11->x_window_for(panel.get()))),
            std::string::npos);
}

TEST_F(X11Display, ServerGoingAwayDropsTheDisplay) {
  auto window = testing::make_key_window({100, 100});
  window->title = "Short-lived";
  ASSERT_TRUE(frames_until([&] { return x11->x_window_for(window.get()) != 0; }));
  server->kill_server();
  bool lost = false;
  for (int i = 0; i < 200 && !lost; ++i) {
    window->title = "Short-lived " + std::to_string(i);
    display.display_pass();
    lost = !display.pump_input();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(lost);
  EXPECT_FALSE(display.has_presenters());

  // The program's own display loses it the same way and asks the application to quit, as a quit
  // command does (the application then saves its session).
  ::setenv(draw::kHeadlessVariable, "1", 1);
  draw::Display::shared().add_presenter(x11);
  EXPECT_FALSE(app().termination_requested());
  ::testing::internal::CaptureStderr();
  draw::take_display_input();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the display went away; quitting"), std::string::npos);
  EXPECT_TRUE(app().termination_requested());
  EXPECT_FALSE(draw::Display::shared().has_presenters());
}

}  // namespace
}  // namespace orbitnest::appkit
