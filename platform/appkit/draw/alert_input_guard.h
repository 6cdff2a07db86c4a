#pragma once

// What an alert that guards its input (`NSAlert::guards_input`) lets answer it. A question that
// appears under the person's fingers must not be answered by keys and clicks meant for what was
// there before: those that come before it has been on screen for its delay answer nothing, a key
// held down since before it appeared answers nothing until it is let go (its repeats included),
// and when it appears while the person is typing it does not take the keyboard at all until
// clicked. Main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/appkit/draw/display.h"
#include "platform/appkit/event.h"

namespace orbitnest::appkit::draw {

// Whether the person is typing at `now`: a key is held, or one was pressed within `pause`.
bool person_is_typing(const KeyboardActivity& activity,
                      std::chrono::steady_clock::time_point now,
                      std::chrono::milliseconds pause);

struct AlertInputGuard {
  using Clock = std::chrono::steady_clock;

  std::chrono::milliseconds delay{500};
  // When the alert was first on screen; none before.
  std::optional<Clock::time_point> shown_at;
  // Keys pressed before the alert could take them and not let go since.
  std::vector<uint16_t> held;
  // Whether the alert has the keyboard; false while the person's typing goes on elsewhere.
  bool has_keyboard = true;

  // The guard of an alert appearing now, given what the keyboard is doing.
  static AlertInputGuard begin(const KeyboardActivity& activity,
                               std::chrono::milliseconds delay,
                               std::chrono::milliseconds typing_pause,
                               Clock::time_point now);
  // The alert showed on the screen (only the first call counts).
  void on_screen(Clock::time_point now);
  // Whether input may answer the alert now.
  bool ready(Clock::time_point now) const;
  // Whether a key or click meant for the alert may act on it; false when it must answer
  // nothing. Keys let go are forgotten as held.
  bool lets_through(const NSEvent& event, Clock::time_point now);
};

}  // namespace orbitnest::appkit::draw
