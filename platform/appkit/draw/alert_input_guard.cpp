/*
 * Decides which key and click events may answer a newly shown alert. The guard starts with a copy
 * of the keys already down, its clock starts at the first on_screen call, and lets_through judges
 * events by both. Until on_screen is called nothing is ready, so clicks and new key presses are
 * refused.
 */
#include "platform/appkit/draw/alert_input_guard.h"

#include <algorithm>

namespace orbitnest::appkit::draw {
namespace {

bool is_click(NSEventType type) {
  switch (type) {
    case NSEventType::left_mouse_down:
    case NSEventType::left_mouse_up:
    case NSEventType::right_mouse_down:
    case NSEventType::right_mouse_up:
    case NSEventType::other_mouse_down:
    case NSEventType::other_mouse_up:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool person_is_typing(const KeyboardActivity& activity,
                      std::chrono::steady_clock::time_point now,
                      std::chrono::milliseconds pause) {
  // The comparison is strict: with a pause of 500 ms, a press 499 ms ago still counts as typing
  // and one 500 ms ago does not.
  return !activity.held_key_codes.empty() || (activity.last_press && now - *activity.last_press < pause);
}

AlertInputGuard AlertInputGuard::begin(const KeyboardActivity& activity,
                                       std::chrono::milliseconds delay,
                                       std::chrono::milliseconds typing_pause,
                                       Clock::time_point now) {
  AlertInputGuard guard;
  guard.delay = delay;
  guard.held = activity.held_key_codes;
  guard.has_keyboard = !person_is_typing(activity, now, typing_pause);
  return guard;
}

void AlertInputGuard::on_screen(Clock::time_point now) {
  if (!shown_at) shown_at = now;
}

bool AlertInputGuard::ready(Clock::time_point now) const {
  return shown_at && now - *shown_at >= delay;
}

bool AlertInputGuard::lets_through(const NSEvent& event, Clock::time_point now) {
  const auto was_held = std::find(held.begin(), held.end(), event.key_code);
  switch (event.type) {
    case NSEventType::key_up:
      if (was_held == held.end()) return true;
      // The release is swallowed too, but it clears the entry, so the next press of that key is
      // judged as new.
      held.erase(was_held);
      return false;
    case NSEventType::key_down:
      if (was_held != held.end()) return false;
      // Pressed too early: neither this press nor the repeats of the key held on answer.
      if (!ready(now)) {
        held.push_back(event.key_code);
        return false;
      }
      return true;
    default:
      return !is_click(event.type) || ready(now);
  }
}

}  // namespace orbitnest::appkit::draw
