// The browser's view on Debian's Chromium: it shows its page's frames where the page drew them,
// and clicks and typing on it reach the page.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/jpeg.h"
#include "platform/appkit/draw/raster.h"
#include "platform/cef/browser.h"
#include "platform/cef/windows/page_view.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;
using namespace appkit;

// Counts y down from the top, as the page does, while the event points below count up from the
// window's bottom, hence their 300 - y.
class FlippedContent : public NSView {
 public:
  bool is_flipped() const override { return true; }
};

// Compares the three low bytes, each within 12 either way, and ignores the top one, alpha. An
// expected 0x80 accepts 0x74 to 0x8C, which leaves room for lossy frames.
bool near(uint32_t pixel, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8) {
    // The casts keep the difference signed; unsigned bytes would wrap to a huge value when the
    // pixel is the darker one.
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 12) {
      return false;
    }
  }
  return true;
}

TEST(PageView, ShowsItsPageAndPassesClicksAndTypingOn) {
  testing::HttpTestServer server;
  auto page = testing::ScriptedResponse::text(
      "<title>start</title><body style='margin:0;background:#fff'>"
      "<div style='position:absolute;left:50px;top:40px;width:100px;height:60px;background:rgb(0,128,255)'></div>"
      "<input id=box style='position:absolute;left:10px;top:150px;width:200px' "
      "oninput='document.title=this.value'>"
      "<a href='/second' style='position:absolute;left:250px;top:200px;font-size:40px'>go</a></body>");
  page.headers = {{"content-type", "text/html; charset=utf-8"}};
  server.on("/first", page);
  auto second = testing::ScriptedResponse::text("<title>second</title><p>two</p>");
  second.headers = {{"content-type", "text/html; charset=utf-8"}};
  server.on("/second", second);

  show_page_frames(true);
  // A failed ASSERT returns from the test at once, so a destructor turns the frames off again on
  // that path too.
  struct FramesOff {
    ~FramesOff() { show_page_frames(false); }
  } frames_off;
  testing::ensure_engine_running();
  // With the full-size style the content covers the title bar's strip as well, so page y maps to
  // window y as 300 - y with no chrome to subtract.
  auto window = NSWindow::create({0, 0, 400, 300}, NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView);
  window->set_content_view(std::make_shared<FlippedContent>());
  window->make_key_and_order_front();
  auto client = std::make_shared<testing::EngineTestClient>();
  WindowInfo info;
  info.width = 400;
  info.height = 300;
  info.parent_view = window->content_view();
  ASSERT_TRUE(BrowserHost::create_browser(info, client, server.url("/first"), {}, nullptr));
  // The title event shows that the page has loaded, so the client's browser is fetched only after
  // it.
  ASSERT_TRUE(testing::run_loop_until([&] { return client->has_event("title start"); }));
  auto browser = client->browser();
  auto* view = dynamic_cast<PageView*>(browser->get_host()->get_window_handle());
  ASSERT_NE(view, nullptr);

  // The page's blue block shows in the window where the page put it.
  draw::Bitmap drawn;
  // Frames arrive while the loop runs, so the window is drawn again on each pass until (100, 70),
  // inside the block's 50 to 150 by 40 to 100, turns blue. The last drawing stays in drawn for the
  // checks below.
  const bool shown = testing::run_loop_until([&] {
    if (view->frame_number() == 0) return false;
    drawn = draw::render_window(*window, 1);
    return near(drawn.at(100, 70), 0xFF0080FF);
  });
  ASSERT_TRUE(shown) << "frames: " << view->frame_number();
  // These points lie outside the block, the second 10 pixels past its right edge at 150, so a
  // shifted or stretched frame fails.
  EXPECT_TRUE(near(drawn.at(20, 20), 0xFFFFFFFF));
  EXPECT_TRUE(near(drawn.at(160, 70), 0xFFFFFFFF));

  // The pointer takes the page's shape where it rests: a hand over the link, an I-beam over the
  // field, an arrow over the plain block; the window shows it there.
  const auto move_to = [&](NSPoint point) {
    NSApplication::shared().send_event(
        {.type = NSEventType::mouse_moved, .window = window.get(), .location_in_window = point});
  };
  struct Spot {
    NSPoint point;
    NSCursor cursor;
  };
  for (const Spot& spot : {Spot{{265, 300 - 225}, NSCursor::pointing_hand()}, Spot{{50, 300 - 160}, NSCursor::i_beam()},
                           Spot{{100, 300 - 70}, NSCursor::arrow()}}) {
    move_to(spot.point);
    // The page answers a pointer move later, so the cursor is waited for, not read at once.
    EXPECT_TRUE(testing::run_loop_until([&] { return view->page_cursor() == spot.cursor; }, 10s))
        << spot.cursor.name << " wanted, " << view->page_cursor().name << " shown";
    window->invalidate_cursor_rects();
    EXPECT_EQ(window->cursor_at(spot.point).value_or(NSCursor{"none"}), spot.cursor);
  }
  EXPECT_EQ(detail::cursor_for_css("url(hand.png) 2 2, grab"), NSCursor::open_hand());
  EXPECT_EQ(detail::cursor_for_css("nonsense"), NSCursor::arrow());

  // Typing into the page's field, after a click put the keyboard there.
  NSEvent down{.type = NSEventType::left_mouse_down, .window = window.get(), .location_in_window = {50, 300 - 160},
               .click_count = 1};
  NSApplication::shared().send_event(down);
  NSEvent up = down;
  up.type = NSEventType::left_mouse_up;
  NSApplication::shared().send_event(up);
  // Checked without running the loop: the click itself must move the keyboard focus, before any
  // key is sent.
  EXPECT_EQ(window->first_responder(), view);
  // The field's oninput copies its value to the title, so the title event proves that all three
  // letters arrived in order, the non-ASCII one intact.
  for (const char* letter : {"h", "\u00e9", "!"}) {
    NSApplication::shared().send_event({.type = NSEventType::key_down, .window = window.get(), .key_code = 0xFFFF,
                                        .characters = letter, .characters_ignoring_modifiers = letter});
  }
  EXPECT_TRUE(testing::wait_for_event(*client, "title h\u00e9!", 20s));

  // A click on the link navigates the page.
  down.location_in_window = {265, 300 - 225};
  // up was copied before the point changed; left alone, the release would land on the field and
  // the link would get no click.
  up.location_in_window = down.location_in_window;
  NSApplication::shared().send_event(down);
  NSApplication::shared().send_event(up);
  EXPECT_TRUE(testing::wait_for_event(*client, "title second", 20s));

  // The loop runs on until the browser reports its close, while the window, client and server it
  // uses still exist.
  browser->get_host()->close_browser(true);
  testing::run_loop_until([&] { return client->has_event("before_close"); }, 10s);
}

TEST(PageView, FramesTheDecoderRefusesFailClearly) {
  const std::vector<uint8_t> junk = {0xFF, 0xD8, 0x00, 0x01};
  auto decoded = draw::decode_jpeg(junk);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().to_string().find("JPEG"), std::string::npos);
  // Empty input must give an error too, not an empty bitmap.
  EXPECT_FALSE(draw::decode_jpeg({}));
}

}  // namespace
}  // namespace orbitnest::cef
