// Keys an input method gives back before the text it composed from the keys typed before them:
// the order IBus answered in on a loaded machine ("tiếng việt " came out "tiếng  việt").

#include "platform/appkit/draw/x11/x11_keys_given_back.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace orbitnest::appkit::draw::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = KeysGivenBack::Clock;

xcb_key_press_event_t press(uint8_t detail, uint32_t time) {
  xcb_key_press_event_t e{};
  e.response_type = XCB_KEY_PRESS;
  e.detail = detail;
  e.time = time;
  return e;
}

xcb_key_press_event_t release(uint8_t detail, uint32_t time) {
  xcb_key_press_event_t e = press(detail, time);
  e.response_type = XCB_KEY_RELEASE;
  return e;
}

std::vector<uint8_t> details(const std::vector<xcb_key_press_event_t>& keys) {
  std::vector<uint8_t> out;
  for (const auto& k : keys) out.push_back(k.detail);
  return out;
}

constexpr uint8_t kV = 55, kI = 31, kE = 26, kSpace = 65, kA = 38;

TEST(X11KeysGivenBack, ASpaceBackBeforeTheWordOfTheKeysBeforeItWaitsForIt) {
  const Clock::time_point t0 = Clock::now();
  KeysGivenBack keys;
  keys.sent(press(kV, 100));
  keys.sent(press(kI, 180));
  keys.sent(press(kE, 260));
  keys.sent(press(kSpace, 340));
  // Releases come back at once, and nothing the input method composed has shown yet.
  EXPECT_FALSE(keys.hold(release(kV, 140), false, false, t0));
  EXPECT_TRUE(keys.hold(press(kSpace, 340), true, false, t0)) << "typed now, the space stands before the word";
  EXPECT_TRUE(keys.hold(release(kSpace, 380), false, false, t0)) << "its release stays behind it";
  EXPECT_TRUE(keys.holding());
  EXPECT_TRUE(keys.overdue(t0 + 1s).empty());
  // The word's first change shows: the space and its release go on, in order.
  EXPECT_EQ(details(keys.answered()), (std::vector<uint8_t>{kSpace, kSpace}));
  EXPECT_FALSE(keys.holding());
}

TEST(X11KeysGivenBack, AKeyBackInTurnOrWithTheWordShownGoesOnAtOnce) {
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* what;
    bool answered_before;    // the input method showed something after the keys were sent
    bool composition_shown;  // its word is shown when the key comes back
    bool key_sent;           // the key came back from a press sent to it
  } cases[] = {
      {"the word was answered", true, false, true},
      {"the word shows", false, true, true},
      {"a key it never had", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeysGivenBack keys;
    keys.sent(press(kA, 100));
    if (c.key_sent) keys.sent(press(kSpace, 200));
    if (c.answered_before) {
      EXPECT_TRUE(keys.answered().empty());
    }
    EXPECT_FALSE(keys.hold(press(kSpace, 200), true, c.composition_shown, t0));
    EXPECT_FALSE(keys.holding());
  }
  // The first key sent, back first: nothing before it to wait for.
  KeysGivenBack keys;
  keys.sent(press(kSpace, 100));
  keys.sent(press(kA, 200));
  EXPECT_FALSE(keys.hold(press(kSpace, 100), true, false, t0));
}

TEST(X11KeysGivenBack, AnInputMethodThatTookKeysWithoutAWordHoldsTheNextKeyOnlyAMoment) {
  const Clock::time_point t0 = Clock::now();
  KeysGivenBack keys;
  keys.sent(press(kA, 100));
  keys.sent(press(kSpace, 200));
  ASSERT_TRUE(keys.hold(press(kSpace, 200), true, false, t0));
  EXPECT_TRUE(keys.overdue(t0 + KeysGivenBack::kLimit - 1ms).empty());
  EXPECT_EQ(details(keys.overdue(t0 + KeysGivenBack::kLimit)), (std::vector<uint8_t>{kSpace}));
  EXPECT_FALSE(keys.holding());
  // What it answers later does not send the key again.
  EXPECT_TRUE(keys.answered().empty());
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
