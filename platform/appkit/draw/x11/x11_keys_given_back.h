#pragma once

// Keys an input method gives back unused, in their place among what it composes. A busy IBus
// answers a key it does not take (a space after a word) by the quick way, while the text it
// composed from the keys typed before it comes the slow way: the space can come back before any
// of the word has shown, and typed at once it would stand before the word. Such a key waits until
// the input method shows or commits something (then what it composed is in place, or is kept
// where it stands for its commit to replace) or until a limit passes, should the input method
// have taken those keys without a word. Main thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

class KeysGivenBack {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLimit{2000};

  // A press went to the input method.
  void sent(const xcb_key_press_event_t& press);
  // The input method showed or committed text: it has answered the keys sent so far. The keys
  // held until then, in order, to be handled now.
  std::vector<xcb_key_press_event_t> answered();
  // A key (press or release) came back. True when it is to wait: it is held, and comes back from
  // answered() or overdue(). A press waits when presses sent before it are unanswered and nothing
  // composed is shown; any key waits behind one that waits.
  bool hold(const xcb_key_press_event_t& key, bool press, bool composition_shown, Clock::time_point now);
  // The keys held since `kLimit` before `now` or longer, with those behind them.
  std::vector<xcb_key_press_event_t> overdue(Clock::time_point now);
  bool holding() const { return !held_.empty(); }

 private:
  // The presses sent since the input method last answered, oldest first.
  std::deque<xcb_key_press_event_t> unanswered_;
  std::vector<xcb_key_press_event_t> held_;
  Clock::time_point held_since_;
};

}  // namespace orbitnest::appkit::draw::x11
