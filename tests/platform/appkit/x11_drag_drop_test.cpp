// Drops on toolkit windows over XDND, from a drag source of the test's own speaking the protocol
// on its own connection to an X server of the test's own (Xvfb), as another program's drag
// does: text and links dropped on an editable field go in where they fell, and what nothing
// takes (a label, an empty place, a drag that leaves) changes nothing and is answered so.

#include "platform/appkit/draw/x11/x11_drag_drop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/x11/x11_display.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/wait_scale.h"
#include "tests/support/xdnd_drag_source.h"
#include "tests/support/xvfb.h"

namespace orbitnest::appkit {
namespace {

using namespace std::chrono_literals;

class X11Drops : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    std::string why;
    auto started = testing::Xvfb::start(320, 240, why);
    if (!started)
      GTEST_SKIP() << why;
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
    if (x11)
      display.remove_presenter(x11.get());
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
  testing::XdndDragSource source(server->display(), "big ", {"text/plain", "UTF8_STRING"});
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
  testing::XdndDragSource source(
      server->display(), "https://example.org/a\r\n",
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
  testing::XdndDragSource source(server->display(), "stray", {"UTF8_STRING"});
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
  EXPECT_EQ(pasteboard_types_of_targets({"UTF8_STRING"}),
            std::vector<std::string>{std::string(NSPasteboardTypeString)});
  EXPECT_EQ(pasteboard_types_of_targets({"text/uri-list"}),
            (std::vector<std::string>{std::string(NSPasteboardTypeString),
                                      std::string(NSPasteboardTypeURL)}));
  EXPECT_TRUE(pasteboard_types_of_targets({"image/png", "application/x-color"}).empty());
}

}  // namespace
}  // namespace orbitnest::appkit
