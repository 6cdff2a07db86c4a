#pragma once

// When the keys of one modifier (both Ctrl keys, say) went down and up, by the X server's clock.
// A pointer event carries the modifiers as the server last applied them; while a key grab holds
// the keyboard frozen, the keys released meanwhile wait in the server's queue, so a wheel notch
// turned after Ctrl was let go still says Ctrl. The raw key events the X input extension sends
// to the root are stamped when the keys really moved, and tell when that was.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orbitnest::appkit::draw::x11 {

class KeyHistory {
 public:
  // The keys followed from now on; what is known of others is forgotten.
  void follow(std::vector<uint8_t> keycodes);
  // Key `keycode` went down (or up) at `time`, in milliseconds of the server's clock; keys come in
  // the order the server tells them.
  void key(uint8_t keycode, bool down, uint32_t time);
  // Whether one of the keys was down at `time`: the last move of each at or before it says. None
  // when no move of any of them is known from before it.
  std::optional<bool> down_at(uint32_t time) const;

 private:
  struct Move {
    uint8_t keycode = 0;
    bool down = false;
    uint32_t time = 0;
  };
  std::vector<uint8_t> keycodes_;
  // The latest moves, a few seconds' worth at any pace a person types modifiers.
  std::deque<Move> moves_;
};

}  // namespace orbitnest::appkit::draw::x11
