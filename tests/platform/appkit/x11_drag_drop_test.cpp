// Drops on toolkit windows over XDND, from a drag source of the test's own speaking the protocol
// on its own connection to an X server of the test's own (Xvfb), as another program's drag
// does: text and links dropped on an editable field go in where they fell, and what nothing
// takes (a label, an empty place, a drag that leaves) changes nothing and is answered so.

#include "platform/appkit/draw/x11/x11_drag_drop.h"

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/x11/x11_display.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/wait_scale.h"
#include "tests/support/xvfb.h"

namespace orbitnest::appkit {
namespace {

using namespace std::chrono_literals;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The other program's side of a drag: it holds XdndSelection with one text, sends the drag's
// messages to a window, and keeps the answers it gets, served by a thread of its own.
class DragSource {
 public:
  DragSource(const std::string& display, std::string data, std::vector<std::string> targets)
      : data_(std::move(data)) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (const std::string& name : targets) targets_.push_back(intern(conn_, name.c_str()));
    selection_ = intern(conn_, "XdndSelection");
    targets_atom_ = intern(conn_, "TARGETS");
    for (const char* name : {"XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                             "XdndActionCopy", "XdndTypeList"})
      atoms_.push_back(intern(conn_, name));
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(targets_.size()), targets_.data());
    xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    thread_ = std::thread([this] { serve(); });
  }
  ~DragSource() {
    stop_ = true;
    // Wakes the thread with a message to itself.
    send(window_, "XdndLeave", {0, 0, 0, 0, 0});
    thread_.join();
    xcb_disconnect(conn_);
  }

  void enter(uint32_t target) {
    const bool many = targets_.size() > 3;
    std::array<uint32_t, 5> data{window_, (5u << 24) | (many ? 1u : 0u), 0, 0, 0};
    for (std::size_t i = 0; !many && i < targets_.size(); ++i) data[2 + i] = targets_[i];
    send(target, "XdndEnter", data);
  }
  void position(uint32_t target, int root_x, int root_y) {
    send(target, "XdndPosition",
         {window_, 0, (static_cast<uint32_t>(root_x) << 16) | static_cast<uint32_t>(root_y), XCB_CURRENT_TIME,
          atom("XdndActionCopy")});
  }
  void leave(uint32_t target) { send(target, "XdndLeave", {window_, 0, 0, 0, 0}); }
  void drop(uint32_t target) { send(target, "XdndDrop", {window_, 0, XCB_CURRENT_TIME, 0, 0}); }

  struct Answers {
    int statuses = 0;
    bool accepted = false;  // by the last status
    int finished = 0;
    bool drop_accepted = false;
  };
  Answers answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  xcb_atom_t atom(const char* name) const {
    static const char* names[] = {"XdndEnter",    "XdndPosition",   "XdndStatus",  "XdndLeave",
                                  "XdndDrop",     "XdndFinished",   "XdndActionCopy", "XdndTypeList"};
    for (std::size_t i = 0; i < std::size(names); ++i)
      if (std::strcmp(names[i], name) == 0) return atoms_[i];
    return XCB_ATOM_NONE;
  }
  void send(uint32_t to, const char* type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = atom(type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(conn_);
  }
  void serve() {
    while (!stop_) {
      xcb_generic_event_t* event = xcb_wait_for_event(conn_);
      if (event == nullptr) return;
      const uint8_t kind = event->response_type & 0x7F;
      if (kind == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      if (kind == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
        std::lock_guard lock(mutex_);
        if (m->type == atom("XdndStatus")) {
          ++answers_.statuses;
          answers_.accepted = (m->data.data32[1] & 1) != 0;
        } else if (m->type == atom("XdndFinished")) {
          ++answers_.finished;
          answers_.drop_accepted = (m->data.data32[1] & 1) != 0;
        }
      }
      std::free(event);
    }
  }
  void answer(const xcb_selection_request_event_t& request) {
    xcb_atom_t property = request.property;
    if (request.target == targets_atom_) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<uint32_t>(targets_.size()), targets_.data());
    } else if (std::find(targets_.begin(), targets_.end(), request.target) != targets_.end()) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<uint32_t>(data_.size()), data_.data());
    } else {
      property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(conn_);
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
  xcb_atom_t targets_atom_ = 0;
  std::vector<xcb_atom_t> targets_;
  std::vector<xcb_atom_t> atoms_;
  std::string data_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Answers answers_;
};

class X11Drops : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    std::string why;
    auto started = testing::Xvfb::start(320, 240, why);
    if (!started) GTEST_SKIP() << why;
    server.emplace(std::move(*started));
    auto connected = draw::x11::X11Display::connect(server->display());
    ASSERT_TRUE(connected) << connected.error().message();
    x11 = *connected;
    display.add_presenter(x11);
    // Content top left at (20, 20) of the screen: the field at (30, 30)-(290, 54), the label
    // below it at (30, 60)-(290, 80).
    window = NSWindow::create({20, 240 - 20 - 100, 280, 100}, NSWindowStyleMaskBorderless);
    window->set_content_view(testing::make_flipped_view({}));
    field = NSTextField::text_field_with_string("hello world");
    field->set_frame({10, 10, 260, 24});
    label = NSTextField::label_with_string("a label");
    label->set_frame({10, 40, 260, 20});
    window->content_view()->add_subview(field);
    window->content_view()->add_subview(label);
    window->make_key_and_order_front();
    ASSERT_TRUE(frames_until([&] { return x11->x_window_for(window.get()) != 0; }));
    target = x11->x_window_for(window.get());
  }
  void TearDown() override {
    if (x11) display.remove_presenter(x11.get());
    x11.reset();
    AppKitTest::TearDown();
  }
  bool frames_until(const std::function<bool()>& done) {
    return testing::poll_until(
        [&] {
          display.pump_input();
          display.display_pass();
          return done();
        },
        10s, 10ms);
  }

  std::optional<testing::Xvfb> server;
  std::shared_ptr<draw::x11::X11Display> x11;
  draw::Display display;
  Ref<NSWindow> window;
  Ref<NSTextField> field;
  Ref<NSTextField> label;
  uint32_t target = 0;
};

TEST_F(X11Drops, TextDroppedOnAFieldGoesInWhereItFell) {
  DragSource source(server->display(), "big ", {"text/plain", "UTF8_STRING"});
  source.enter(target);
  // Over the label first: nothing there takes text.
  source.position(target, 100, 70);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 1; }));
  EXPECT_FALSE(source.answers().accepted);
  // Then over the field, right after "hello ": taken. The drawing tells where characters lie
  // once the field is edited, so the drop lands at the end of what shows before that.
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] {
    return field->current_editor() != nullptr && !field->current_editor()->drawn_line.edges.empty();
  }));
  const std::vector<double>& edges = field->current_editor()->drawn_line.edges;
  ASSERT_GT(edges.size(), 7u);
  const int x = 30 + static_cast<int>(edges[6] + (edges[7] - edges[6]) * 0.3);
  source.position(target, x, 42);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 2; }));
  EXPECT_TRUE(source.answers().accepted);
  source.drop(target);
  ASSERT_TRUE(frames_until([&] { return source.answers().finished == 1; }));
  EXPECT_TRUE(source.answers().drop_accepted);
  EXPECT_EQ(field->string_value(), "hello big world");
}

TEST_F(X11Drops, ALinkFromAListOfManyTypesIsDroppedAsItsText) {
  // More than three types: the source lists them on its window.
  DragSource source(server->display(), "https://example.org/a\r\n",
                    {"text/x-moz-url", "_NETSCAPE_URL", "text/uri-list", "chromium/x-renderer-taint"});
  source.enter(target);
  source.position(target, 280, 42);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 1; }));
  EXPECT_TRUE(source.answers().accepted);
  source.drop(target);
  ASSERT_TRUE(frames_until([&] { return source.answers().finished == 1; }));
  EXPECT_TRUE(source.answers().drop_accepted);
  EXPECT_EQ(field->string_value(), "hello worldhttps://example.org/a");
}

TEST_F(X11Drops, WhatNothingTakesChangesNothingAndIsAnsweredSo) {
  DragSource source(server->display(), "stray", {"UTF8_STRING"});
  // A drag that passes over the field and leaves.
  source.enter(target);
  source.position(target, 100, 42);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 1; }));
  EXPECT_TRUE(source.answers().accepted);
  source.leave(target);
  // A drop on the label: refused.
  source.enter(target);
  source.position(target, 100, 70);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 2; }));
  EXPECT_FALSE(source.answers().accepted);
  source.drop(target);
  ASSERT_TRUE(frames_until([&] { return source.answers().finished == 1; }));
  EXPECT_FALSE(source.answers().drop_accepted);
  // A drop on a field that cannot be edited: refused as well.
  field->editable = false;
  source.enter(target);
  source.position(target, 100, 42);
  ASSERT_TRUE(frames_until([&] { return source.answers().statuses == 3; }));
  EXPECT_FALSE(source.answers().accepted);
  source.drop(target);
  ASSERT_TRUE(frames_until([&] { return source.answers().finished == 2; }));
  EXPECT_FALSE(source.answers().drop_accepted);
  EXPECT_EQ(field->string_value(), "hello world");
}

TEST(X11DropTypes, TextTargetsAndLinksAreTheirPasteboardTypes) {
  using draw::x11::pasteboard_types_of_targets;
  EXPECT_EQ(pasteboard_types_of_targets({"UTF8_STRING"}), std::vector<std::string>{std::string(NSPasteboardTypeString)});
  EXPECT_EQ(pasteboard_types_of_targets({"text/uri-list"}),
            (std::vector<std::string>{std::string(NSPasteboardTypeString), std::string(NSPasteboardTypeURL)}));
  EXPECT_TRUE(pasteboard_types_of_targets({"image/png", "application/x-color"}).empty());
}

}  // namespace
}  // namespace orbitnest::appkit
