#include "platform/cef/windows/switch_pictures.h"

#include <memory>

#include <gtest/gtest.h>

#include "platform/cef/browser_state.h"
#include "platform/cef/windows/engine_windows.h"

namespace orbitnest::cef::detail {
namespace {

// A page is shown again with the picture it went out of sight with only while that picture is
// still one of it: the same document at the same zoom and scale. Once shown, it is no longer kept.
TEST(SwitchPictures, APageComesBackWithItsPictureOnlyAsItWasPictured) {
  const struct {
    const char* what;
    void (*change)(BrowserState&);
    bool comes_back;
  } cases[] = {
      {"unchanged", [](BrowserState&) {}, true},
      {"at another document", [](BrowserState& s) { ++s.navigation; }, false},
      {"zoomed", [](BrowserState& s) { s.zoom_level = 1.5; }, false},
      {"at another scale", [](BrowserState& s) { s.left_picture_look_scale += 1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = std::make_shared<BrowserState>();
    state->navigation = 7;
    const auto picture = std::make_shared<const appkit::draw::KeptPicture>();
    state->left_picture = picture;
    state->left_picture_look_navigation = 7;
    state->left_picture_look_zoom = 0;
    state->left_picture_look_scale = page_window_scale();
    c.change(*state);
    EXPECT_EQ(take_picture_to_come_back_with(*state), c.comes_back ? picture : nullptr);
    EXPECT_EQ(state->left_picture, nullptr);
    EXPECT_EQ(take_picture_to_come_back_with(*state), nullptr) << "given twice";
  }
}

}  // namespace
}  // namespace orbitnest::cef::detail
