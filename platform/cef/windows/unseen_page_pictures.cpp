#include "platform/cef/windows/unseen_page_pictures.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/appkit/draw/jpeg.h"
#include "platform/appkit/window.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/browser_events.h"
#include "platform/cef/bytes.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/windows/hidden_page_pictures.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// Whether the person may see the page now, or will as soon as its window is found: its view is
// shown in a window in sight, and the engine's window, once found, shows this page (UI thread).
bool in_sight(const BrowserState& state) {
  const auto& view = state.view;
  if (!view || (state.window && state.window->shown.lock().get() != &state))
    return false;
  return view->window() != nullptr && view->window()->is_visible() &&
         !view->is_hidden_or_has_hidden_ancestor();
}

void keep_picture(const std::shared_ptr<BrowserState>& state, std::uint64_t navigation,
                  std::vector<std::uint8_t> jpeg) {
  on_ui([state, navigation, jpeg = std::move(jpeg)]() mutable {
    {
      std::lock_guard lock(state->mutex);
      if (state->navigation != navigation)
        return;
    }
    // Drawn in sight meanwhile, the page has a newer picture in the engine.
    if (state->is_closed() || state->dialog_shown || in_sight(*state))
      return;
    state->unseen_picture = std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg));
    state->unseen_picture_navigation = navigation;
  });
  // Drawn once, the page now has a picture in the engine as a page gone out of sight has.
  release_hidden_pictures_soon();
}

void take_picture(const std::shared_ptr<BrowserState>& state, std::uint64_t navigation) {
  send_to_page(state, "Page.captureScreenshot",
               {{"format", "jpeg"}, {"quality", kUnseenPictureQuality}},
               [state, navigation](Result<json::Value> reply) {
                 if (!reply) {
                   std::fprintf(stderr,
                                "orbitnest: page %d loaded out of sight was not pictured: %s\n",
                                state->id, reply.error().to_string().c_str());
                   return;
                 }
                 auto jpeg = decode_base64(json_string(*reply, "data"));
                 if (jpeg && !jpeg->empty())
                   keep_picture(state, navigation, std::move(*jpeg));
               });
}

// Pictures the page now or once the spacing of its pictures has ended, while it is out of sight
// and shows a document of its own (UI thread).
void picture_when_spaced(const std::shared_ptr<BrowserState>& state) {
  if (state->is_closed() || state->dialog_shown || in_sight(*state))
    return;
  std::uint64_t navigation = 0;
  {
    std::lock_guard lock(state->mutex);
    // The blank page a new page starts at is not the page its question would come from.
    if (is_start_address(state->url))
      return;
    navigation = state->navigation;
  }
  const auto wait = picture_wait(state->unseen_picture_spacing, std::chrono::steady_clock::now());
  if (!wait)
    return;
  if (*wait == std::chrono::steady_clock::duration::zero())
    return take_picture(state, navigation);
  io_loop().post(std::make_shared<FunctionTask>([state] {
                   on_ui([state] {
                     picture_waited(state->unseen_picture_spacing);
                     picture_when_spaced(state);
                   });
                 }),
                 std::chrono::ceil<std::chrono::milliseconds>(*wait));
}

}  // namespace

void picture_page_loaded_out_of_sight(const std::shared_ptr<BrowserState>& state) {
  if (!engine_windows_on() || state->devtools_front_end)
    return;
  on_ui([state] { picture_when_spaced(state); });
}

void forget_unseen_picture(BrowserState& state) {
  state.unseen_picture.reset();
}

std::shared_ptr<const appkit::draw::Bitmap> unseen_picture_of(const BrowserState& state) {
  if (!state.unseen_picture)
    return nullptr;
  {
    // A picture of a document the page has left is not the page that asks.
    std::lock_guard lock(state.mutex);
    if (state.navigation != state.unseen_picture_navigation)
      return nullptr;
  }
  auto decoded = appkit::draw::decode_jpeg(*state.unseen_picture);
  if (!decoded) {
    std::fprintf(stderr, "orbitnest: the picture of page %d taken out of sight was not shown: %s\n",
                 state.id, decoded.error().to_string().c_str());
    return nullptr;
  }
  return std::make_shared<const appkit::draw::Bitmap>(std::move(*decoded));
}

}  // namespace orbitnest::cef::detail
