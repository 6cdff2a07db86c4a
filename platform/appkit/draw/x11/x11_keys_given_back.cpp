/*
 * Tracks presses an input method has yet to answer, and holds returned keys that would overtake
 * them. sent() fills unanswered_, hold() takes a press out again when it comes back, and
 * answered() or overdue() hands over all held keys in order.
 */
#include "platform/appkit/draw/x11/x11_keys_given_back.h"

#include <algorithm>
#include <utility>

namespace orbitnest::appkit::draw::x11 {

namespace {

// A person types a few keys a second; an input method that answers none of a hundred is not
// composing them.
constexpr std::size_t kMostUnanswered = 100;

bool same_key(const xcb_key_press_event_t& a, const xcb_key_press_event_t& b) {
  return a.detail == b.detail && a.time == b.time;
}

}  // namespace

void KeysGivenBack::sent(const xcb_key_press_event_t& press) {
  unanswered_.push_back(press);
  if (unanswered_.size() > kMostUnanswered) unanswered_.pop_front();
}

std::vector<xcb_key_press_event_t> KeysGivenBack::answered() {
  unanswered_.clear();
  return std::exchange(held_, {});
}

bool KeysGivenBack::hold(const xcb_key_press_event_t& key, bool press, bool composition_shown,
                         Clock::time_point now) {
  bool earlier_unanswered = false;
  if (press) {
    const auto it = std::find_if(unanswered_.begin(), unanswered_.end(),
                                 [&](const xcb_key_press_event_t& sent) { return same_key(sent, key); });
    if (it != unanswered_.end()) {
      // With A, B and Space sent, Space coming back first leaves A and B before it and may have to
      // wait; A coming back first does not.
      earlier_unanswered = it != unanswered_.begin();
      unanswered_.erase(it);
    }
  }
  if (!held_.empty()) {
    held_.push_back(key);
    return true;
  }
  if (!press || !earlier_unanswered || composition_shown) return false;
  held_.push_back(key);
  held_since_ = now;
  return true;
}

std::vector<xcb_key_press_event_t> KeysGivenBack::overdue(Clock::time_point now) {
  // The limit runs from the first key held, so later ones leave with it, however short their own
  // wait.
  if (held_.empty() || now - held_since_ < kLimit) return {};
  return std::exchange(held_, {});
}

}  // namespace orbitnest::appkit::draw::x11
