/*
 * Keeps a short log of key moves and tells from it whether a followed key was down at a past
 * moment. follow() sets which keycodes count, key() appends their moves and drops the oldest
 * beyond the cap, and down_at() searches the log backwards for each keycode.
 */
#include "platform/appkit/draw/x11/x11_key_history.h"

#include <algorithm>
#include <utility>

namespace orbitnest::appkit::draw::x11 {

namespace {

constexpr std::size_t kMovesKept = 64;

// The server's clock wraps round after 49 days: times compare by their distance.
bool at_or_before(uint32_t time, uint32_t moment) {
  // The unsigned difference is read as signed: a time of 0xFFFFFFF0 against a moment of 0x10 gives
  // -32, so it still counts as earlier across the wrap.
  return static_cast<int32_t>(time - moment) <= 0;
}

}  // namespace

void KeyHistory::follow(std::vector<uint8_t> keycodes) {
  keycodes_ = std::move(keycodes);
  std::erase_if(moves_, [&](const Move& move) {
    return std::find(keycodes_.begin(), keycodes_.end(), move.keycode) == keycodes_.end();
  });
}

void KeyHistory::key(uint8_t keycode, bool down, uint32_t time) {
  if (std::find(keycodes_.begin(), keycodes_.end(), keycode) == keycodes_.end())
    return;
  moves_.push_back({keycode, down, time});
  if (moves_.size() > kMovesKept)
    moves_.pop_front();
}

std::optional<bool> KeyHistory::down_at(uint32_t time) const {
  std::optional<bool> down;
  for (const uint8_t keycode : keycodes_) {
    const auto last = std::find_if(moves_.rbegin(), moves_.rend(), [&](const Move& move) {
      return move.keycode == keycode && at_or_before(move.time, time);
    });
    if (last == moves_.rend())
      continue;
    if (last->down)
      return true;
    // Not yet the answer: another followed key may still be down.
    down = false;
  }
  return down;
}

}  // namespace orbitnest::appkit::draw::x11
