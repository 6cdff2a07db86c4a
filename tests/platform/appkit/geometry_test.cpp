/*
 * Checks exact positions and sizes of views and windows: conversion between view, window and
 * screen, scrolling, hit testing, autoresizing, moving and centring. Tests build small view trees,
 * mostly inside a flipped content view where y grows downwards, while window and screen y grow
 * upwards. Passing nullptr as the other view means the window. The screen size is state shared
 * beyond one test, so the centring test that replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

using testing::make_flipped_view;

// Refuses every point, so a hit test that reaches it has to go on to what lies behind.
class ObPassThroughForTest : public NSView {
 public:
  NSView* hit_test(NSPoint) override { return nullptr; }
};

class Geometry : public testing::AppKitTest {};

TEST_F(Geometry, FlippedAndUnflippedViewsConvertToTheWindow) {
  auto window = testing::make_key_window({400, 300});  // flipped content view
  auto flipped = make_flipped_view({10, 20, 100, 50});
  auto plain = NSView::create({5, 5, 40, 20});  // not flipped, inside a flipped parent
  window->content_view()->add_subview(flipped);
  flipped->add_subview(plain);

  // Window coordinates grow upwards from the bottom of the 300-pt content.
  EXPECT_EQ(flipped->convert_point_to_view({0, 0}, nullptr), (NSPoint{10, 280}));
  // 50 down inside a view that starts 20 down is 70 below the top: 300 - 70 = 230.
  EXPECT_EQ(flipped->convert_point_to_view({0, 50}, nullptr), (NSPoint{10, 230}));
  // The unflipped child's origin is its bottom left: 5 + 20 below the parent's top.
  EXPECT_EQ(plain->convert_point_to_view({0, 0}, nullptr), (NSPoint{15, 255}));
  // In the flipped parent the same corner is y 25, measured downwards. In the window it is 20 + 25
  // = 45 below the top, hence the 255 above.
  EXPECT_EQ(plain->convert_point_to_view({0, 0}, flipped.get()), (NSPoint{5, 25}));
  EXPECT_EQ(plain->convert_point_from_view({15, 255}, nullptr), (NSPoint{0, 0}));
  // A rectangle's window origin is its lower left corner, so y comes from the view's bottom edge,
  // 300 - 70 = 230, not from its top.
  EXPECT_EQ(flipped->convert_rect_to_view({0, 0, 100, 50}, nullptr), (NSRect{10, 230, 100, 50}));

  // Screen: the window's frame origin plus the window point.
  EXPECT_EQ(window->convert_rect_to_screen({10, 230, 100, 50}), (NSRect{110, 330, 100, 50}));
  // The harness size is the content's; the title bar adds to the frame's height only. Content and
  // frame share their bottom left corner, which is why the screen conversion above just adds 100
  // to x and y.
  EXPECT_EQ(window->frame(), (NSRect{100, 100, 400, 300 + kTitleBarHeight}));
}

TEST_F(Geometry, ClipViewScrollsItsDocument) {
  auto window = testing::make_key_window({400, 300});
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  auto document = make_flipped_view({0, 0, 200, 1000});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  // Brings the document's y 300 to the top of the clip view, which here is also the top left of
  // the content view.
  scroll->content_view().scroll_to_point({0, 300});
  EXPECT_EQ(document->convert_point_to_view({0, 300}, window->content_view()), (NSPoint{0, 0}));
  // The hit must be the document itself, not the scroll view or clip view around it.
  EXPECT_EQ(window->content_view()->hit_test(testing::window_point(*window->content_view(), NSPoint{10, 10})),
            document.get());
  scroll->set_frame_size({300, 150});
  EXPECT_EQ(scroll->content_view().frame(), (NSRect{0, 0, 300, 150}));
}

TEST_F(Geometry, HitTestFindsTheTopmostVisibleViewAndSkipsPassThrough) {
  auto window = testing::make_key_window({400, 300});
  NSView& content = *window->content_view();
  auto below = make_flipped_view({0, 0, 100, 100});
  // Overlaps the first view from 50 to 100 on both axes; being added later, it lies on top there.
  auto above = make_flipped_view({50, 50, 100, 100});
  content.add_subview(below);
  content.add_subview(above);
  auto pass = std::make_shared<ObPassThroughForTest>();
  pass->set_frame({0, 0, 100, 100});
  above->add_subview(pass);

  // Takes content coordinates and converts them, as hit_test on the content view expects a window
  // point.
  const auto hit = [&](double x, double y) { return content.hit_test(content.convert_point_to_view({x, y}, nullptr)); };
  EXPECT_EQ(hit(60, 60), above.get());  // the pass-through view gives way to its parent
  EXPECT_EQ(hit(10, 10), below.get());
  EXPECT_EQ(hit(399, 299), &content);
  above->set_hidden(true);
  EXPECT_EQ(hit(60, 60), below.get());
  // The far edges are outside.
  EXPECT_EQ(hit(100, 10), &content);
}

TEST_F(Geometry, AutoresizingFollowsTheMask) {
  auto parent = make_flipped_view({0, 0, 200, 100});
  auto sizable = make_flipped_view({10, 10, 180, 80});
  // The parent later grows by 100 by 50. Both masks together give all of it to the size, 180 + 100
  // by 80 + 50, and the origin stays.
  sizable->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  auto width_only = make_flipped_view({0, 0, 50, 20});
  width_only->autoresizing_mask = NSViewWidthSizable;
  auto pinned_right = make_flipped_view({150, 0, 50, 20});
  // Only the left margin may stretch, so the extra 100 moves x from 150 to 250 and keeps the
  // width.
  pinned_right->autoresizing_mask = NSViewMinXMargin;
  parent->add_subview(sizable);
  parent->add_subview(width_only);
  parent->add_subview(pinned_right);
  // Autoresizing happens on this call, so masks and subviews have to be in place before it.
  parent->set_frame_size({300, 150});
  EXPECT_EQ(sizable->frame(), (NSRect{10, 10, 280, 130}));
  EXPECT_EQ(width_only->frame(), (NSRect{0, 0, 150, 20}));
  EXPECT_EQ(pinned_right->frame(), (NSRect{250, 0, 50, 20}));
}

TEST_F(Geometry, WindowResizeMovesChildrenAndTellsTheDelegate) {
  struct Delegate : NSObject, NSWindowDelegate {
    int resized = 0, moved = 0;
    void window_did_resize(const NSNotification&) override { ++resized; }
    void window_did_move(const NSNotification&) override { ++moved; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto window = testing::make_key_window({400, 300});
  window->set_delegate(delegate);
  auto child = NSWindow::create({120, 120, 50, 50}, NSWindowStyleMaskBorderless);
  window->add_child_window(child, NSWindowAbove);
  // Nothing here shows the child directly; adding it to the parent does.
  EXPECT_TRUE(child->is_visible());

  // The child keeps its offset: the parent moves 100 right, so x goes from 120 to 220.
  window->set_frame_origin({200, 100});
  EXPECT_EQ(child->frame().origin(), (NSPoint{220, 120}));
  // The content grows 100 taller with the top edge fixed, so the frame's y drops from 100 to 0,
  // which counts as the second move.
  window->set_content_size({500, 400});
  EXPECT_EQ(window->content_view()->frame(), (NSRect{0, 0, 500, 400}));
  EXPECT_EQ(delegate->resized, 1);
  EXPECT_EQ(delegate->moved, 2);  // resizing keeps the top edge, so the origin moves

  window->center();
  const NSRect screen = NSScreen::main_screen().visible_frame;
  EXPECT_EQ(window->frame().x, std::floor((screen.width - window->frame().width) / 2));
}

// A window centred on a screen smaller than it (a laptop's) fits the screen's visible part when it
// can be resized, never below its minimum; one that cannot keeps its size.
TEST_F(Geometry, ACentredWindowLargerThanTheScreenFitsItWhenResizable) {
  const NSScreen before = NSScreen::main_screen();
  // The visible part is 25 lower than the full screen, and it is this 775 that limits a window's
  // height.
  NSScreen::set_main_screen({{0, 0, 1280, 800}, {0, 0, 1280, 775}, 1});
  const struct {
    const char* what;
    uint64_t style;
    // An empty min_size sets no lower limit.
    NSSize content, min_size;
    NSSize expected;  // the frame's, title bar (28) included
  } cases[] = {
      {"larger, resizable", NSWindowStyleMaskTitled | NSWindowStyleMaskResizable, {1380, 888}, {}, {1280, 775}},
      {"taller only", NSWindowStyleMaskTitled | NSWindowStyleMaskResizable, {900, 900}, {}, {900, 775}},
      {"smaller", NSWindowStyleMaskTitled | NSWindowStyleMaskResizable, {600, 400}, {}, {600, 428}},
      {"minimum above the screen", NSWindowStyleMaskTitled | NSWindowStyleMaskResizable, {1400, 900},
       {1300, 500}, {1300, 775}},
      {"not resizable", NSWindowStyleMaskTitled, {1380, 888}, {}, {1380, 916}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = NSWindow::create({0, 0, c.content.width, c.content.height}, c.style);
    window->min_size = c.min_size;
    // The minimum must be set first, since centring does the shrinking. In the fourth case the
    // width stops at 1300 though the screen has 1280, while the height still shrinks to 775.
    window->center();
    EXPECT_EQ(window->frame().size(), c.expected);
    EXPECT_EQ(window->frame().x, std::floor((1280 - c.expected.width) / 2));
    // A window larger than the screen gets a negative origin, and floor rounds it downwards: (775
    // - 916) / 2 = -70.5 gives -71.
    EXPECT_EQ(window->frame().y, std::floor((775 - c.expected.height) / 2));
  }
  // The checks in the loop are EXPECTs, which do not return on failure, so the old screen is put
  // back either way.
  NSScreen::set_main_screen(before);
}

}  // namespace
}  // namespace orbitnest::appkit
