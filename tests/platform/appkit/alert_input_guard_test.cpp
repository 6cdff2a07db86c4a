// What a question that guards its input lets answer it: nothing before it has been on screen for
// its delay, no key held since before it appeared, and no keyboard at all when the person is
// typing as it appears.

#include "platform/appkit/draw/alert_input_guard.h"

#include <gtest/gtest.h>

namespace orbitnest::appkit::draw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

NSEvent key(NSEventType type, uint16_t code) {
  NSEvent event;
  event.type = type;
  event.key_code = code;
  return event;
}

NSEvent click(NSEventType type) {
  NSEvent event;
  event.type = type;
  return event;
}

TEST(AlertInputGuard, TheKeyboardIsTakenOnlyWhenThePersonIsNotTyping) {
  const Clock::time_point now = Clock::now();
  const struct {
    const char* what;
    KeyboardActivity activity;
    bool takes_keyboard;
  } cases[] = {
      {"nothing known", {}, true},
      {"a key pressed 300 ms ago", {now - 300ms, {}}, false},
      {"a key pressed a second and a half ago", {now - 1500ms, {}}, true},
      {"a key held", {now - 5s, {NSKeyCode::return_key}}, false},
      {"a key held, no press heard", {std::nullopt, {NSKeyCode::a}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AlertInputGuard::begin(c.activity, 500ms, 1000ms, now).has_keyboard, c.takes_keyboard);
  }
}

TEST(AlertInputGuard, InputBeforeTheDelayAndKeysHeldSinceBeforeAnswerNothing) {
  const Clock::time_point start = Clock::now();
  AlertInputGuard guard = AlertInputGuard::begin({std::nullopt, {NSKeyCode::space}}, 500ms, 1000ms, start);

  // Not yet on screen, then on screen for less than the delay: nothing answers.
  EXPECT_FALSE(guard.lets_through(key(NSEventType::key_down, NSKeyCode::return_key), start));
  EXPECT_FALSE(guard.lets_through(click(NSEventType::left_mouse_down), start));
  guard.on_screen(start + 100ms);
  guard.on_screen(start + 400ms);  // only the first showing counts
  EXPECT_FALSE(guard.ready(start + 550ms));
  EXPECT_FALSE(guard.lets_through(key(NSEventType::key_down, NSKeyCode::escape), start + 550ms));
  EXPECT_FALSE(guard.lets_through(click(NSEventType::left_mouse_up), start + 550ms));
  EXPECT_TRUE(guard.lets_through(click(NSEventType::mouse_moved), start + 550ms));

  // Past the delay: the keys pressed early, and the one held since before, still answer
  // nothing while held (their repeats); let go, they answer again.
  const Clock::time_point later = start + 700ms;
  ASSERT_TRUE(guard.ready(later));
  for (const uint16_t held : {NSKeyCode::space, NSKeyCode::return_key, NSKeyCode::escape}) {
    SCOPED_TRACE(held);
    EXPECT_FALSE(guard.lets_through(key(NSEventType::key_down, held), later));
    EXPECT_FALSE(guard.lets_through(key(NSEventType::key_up, held), later));
    EXPECT_TRUE(guard.lets_through(key(NSEventType::key_down, held), later));
  }
  EXPECT_TRUE(guard.lets_through(key(NSEventType::key_down, NSKeyCode::tab), later));
  EXPECT_TRUE(guard.lets_through(click(NSEventType::left_mouse_down), later));
}

}  // namespace
}  // namespace orbitnest::appkit::draw
