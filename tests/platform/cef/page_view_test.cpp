// The browser's view before and between its page's frames: with no page yet it shows its
// background and takes input without a page to send it to; a frame the decoder refuses is
// reported and the view keeps the frame it showed.

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/paint.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/bytes.h"
#include "platform/cef/windows/page_view.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::cef {
namespace {

using namespace appkit;

class PageViewAlone : public testing::AppKitTest {};

TEST_F(PageViewAlone, WithNoPageYetShowsItsBackgroundAndDropsInput) {
  auto window = testing::make_key_window({200, 100});
  auto view = PageView::create({0, 0, 200, 100}, {});
  window->content_view()->add_subview(view);
  window->make_first_responder(view.get());
  draw::FixedPitchMeasurer measurer;
  const std::string drawn = draw::record_window(*window, measurer).to_text();
  EXPECT_NE(drawn.find("fill (0, 28, 200, 100) #FFFFFF"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("image"), std::string::npos) << drawn;
  for (NSEventType type : {NSEventType::left_mouse_down, NSEventType::left_mouse_up, NSEventType::mouse_moved,
                           NSEventType::scroll_wheel, NSEventType::key_down}) {
    app().send_event({.type = type, .window = window.get(), .location_in_window = {50, 50}, .characters = "a"});
  }
  EXPECT_EQ(view->frame_number(), 0u);
}

// A frame is the whole viewport at the engine's density: one of the view's proportions fills the
// view whatever its pixel count (a screen of two pixels per point gets frames of one); one of
// other proportions, from before a resize, keeps its size from the top left.
TEST_F(PageViewAlone, FramesFillTheViewUnlessTheirProportionsDiffer) {
  auto window = testing::make_key_window({200, 100});
  auto view = PageView::create({0, 0, 200, 100}, {});
  window->content_view()->add_subview(view);
  draw::FixedPitchMeasurer measurer;
  const auto image_line = [&] {
    const std::string drawn = draw::record_window(*window, measurer).to_text();
    const auto at = drawn.find("image");
    return at == std::string::npos ? std::string() : drawn.substr(at, drawn.find('\n', at) - at);
  };
  struct Case {
    int width, height;
    const char* shown;
  };
  for (const Case& c : {Case{200, 100, "image (0, 28, 200, 100)"}, Case{100, 50, "image (0, 28, 200, 100)"},
                        Case{400, 200, "image (0, 28, 200, 100)"}, Case{150, 100, "image (0, 28, 150, 100)"}}) {
    view->show_frame(std::make_shared<const draw::Bitmap>(
        draw::Bitmap{c.width, c.height, std::vector<uint32_t>(static_cast<std::size_t>(c.width) * c.height)}));
    EXPECT_TRUE(image_line().starts_with(c.shown)) << c.width << "x" << c.height << ": " << image_line();
  }
}

TEST_F(PageViewAlone, AFrameTheDecoderRefusesIsReportedAndTheLastFrameStays) {
  auto state = std::make_shared<detail::BrowserState>();
  state->id = 7;
  auto view = PageView::create({0, 0, 200, 100}, state);
  state->view = view;
  auto shown = std::make_shared<const draw::Bitmap>(draw::Bitmap{2, 2, std::vector<uint32_t>(4, 0xFF00FF00u)});
  view->show_frame(shown);

  const std::vector<uint8_t> not_a_jpeg = {0xFF, 0xD8, 0x00, 0x01, 0x02};
  json::Value undecodable = json::Value::object();
  undecodable["data"] = detail::encode_base64(not_a_jpeg);
  json::Value not_base64 = json::Value::object();
  not_base64["data"] = "%%%";
  json::Value no_data = json::Value::object();
  no_data["sessionId"] = 3;
  for (const json::Value& params : {undecodable, not_base64, no_data}) {
    ::testing::internal::CaptureStderr();
    detail::handle_page_frame(state, params);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a page frame of browser 7 was not shown"), std::string::npos) << params.dump();
  }
  EXPECT_EQ(view->frame_bitmap(), shown);
  EXPECT_EQ(view->frame_number(), 1u);
}

}  // namespace
}  // namespace orbitnest::cef
