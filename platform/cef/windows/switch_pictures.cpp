#include "platform/cef/windows/switch_pictures.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/appkit/draw/embedded_windows.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/task_loop.h"
#include "platform/cef/windows/engine_windows.h"

namespace orbitnest::cef::detail {

namespace {

// What the page looked like as far as a picture of it goes.
struct PictureOf {
  std::uint64_t navigation = 0;
  double zoom_level = 0;
  double scale = 0;
  bool operator==(const PictureOf&) const = default;
};

PictureOf look_of(const BrowserState& state) {
  std::lock_guard lock(state.mutex);
  return {state.navigation, state.zoom_level, page_window_scale()};
}

// The most the pictures kept may take together: a page of text takes a few hundred kilobytes, one
// full of photographs nearly its five megabytes. As much as the pictures the engine keeps of the
// few pages it hid last.
constexpr std::size_t kKeptPicturesBudget = 24 * 1024 * 1024;

// The pictures kept, oldest first (UI thread).
struct Kept {
  std::weak_ptr<BrowserState> state;
  std::weak_ptr<const appkit::draw::KeptPicture> picture;
  std::size_t bytes = 0;
};

std::deque<Kept>& kept_pictures() {
  static std::deque<Kept> kept;
  return kept;
}

// Pictures a page no longer holds are forgotten, and those kept longest go while the rest take
// more than the budget.
void keep_within_budget() {
  auto& kept = kept_pictures();
  std::erase_if(kept, [](const Kept& k) {
    auto state = k.state.lock();
    return !state || !state->left_picture || state->left_picture != k.picture.lock();
  });
  std::size_t total = 0;
  for (const Kept& k : kept)
    total += k.bytes;
  while (total > kKeptPicturesBudget && !kept.empty()) {
    total -= kept.front().bytes;
    if (auto state = kept.front().state.lock())
      state->left_picture.reset();
    kept.pop_front();
  }
}

// A page still loading changes as it goes on out of sight.
bool settled(const BrowserState& state) {
  std::lock_guard lock(state.mutex);
  return state.load_end_sent && !state.loading;
}

}  // namespace

void picture_page_going_out_of_sight(const std::shared_ptr<BrowserState>& left) {
  left->left_picture.reset();
  auto* host = appkit::draw::embedded_window_host();
  const auto window = left->window;
  // Only a page known to be on the screen as the engine drew it.
  if (host == nullptr || !window || !window->shown_drawn || window->shown.lock() != left ||
      left->dialog_shown || left->is_closed() || !settled(*left))
    return;
  const PictureOf look = look_of(*left);
  const std::uint64_t leaving = ++left->left_picture_number;
  host->keep_picture(window->handle, [weak = std::weak_ptr(left), look, leaving](
                                         std::shared_ptr<const appkit::draw::KeptPicture> picture) {
    if (!picture)
      return;
    on_ui([weak, look, leaving, picture = std::move(picture)]() mutable {
      auto state = weak.lock();
      // Back in sight before its picture was kept, or pictured again since.
      if (!state || state->is_closed() || state->left_picture_number != leaving ||
          (state->window && state->window->shown.lock() == state))
        return;
      state->left_picture_look_navigation = look.navigation;
      state->left_picture_look_zoom = look.zoom_level;
      state->left_picture_look_scale = look.scale;
      state->left_picture = picture;
      kept_pictures().push_back({state, picture, picture->compressed.size()});
      keep_within_budget();
    });
  });
}

std::shared_ptr<const appkit::draw::KeptPicture> take_picture_to_come_back_with(BrowserState& state) {
  ++state.left_picture_number;
  auto picture = std::exchange(state.left_picture, nullptr);
  if (!picture)
    return nullptr;
  const PictureOf kept{state.left_picture_look_navigation, state.left_picture_look_zoom,
                       state.left_picture_look_scale};
  return kept == look_of(state) ? picture : nullptr;
}

}  // namespace orbitnest::cef::detail
