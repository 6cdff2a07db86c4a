// Whether Ctrl was down at a moment of the X server's clock, from the raw key events' stamps,
// which may come long after the pointer event they are asked about.

#include "platform/appkit/draw/x11/x11_key_history.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace orbitnest::appkit::draw::x11 {
namespace {

constexpr uint8_t kLeftCtrl = 37;
constexpr uint8_t kRightCtrl = 105;
constexpr uint8_t kEqual = 21;

KeyHistory control_keys() {
  KeyHistory history;
  history.follow({kLeftCtrl, kRightCtrl});
  return history;
}

TEST(X11KeyHistory, TheLastMoveAtOrBeforeAMomentSaysWhetherTheKeyWasDown) {
  KeyHistory history = control_keys();
  EXPECT_EQ(history.down_at(1000), std::nullopt) << "nothing known yet";
  // Ctrl+= typed, then a notch: the notch, at 1493, came after Ctrl went up at 1480.
  history.key(kLeftCtrl, true, 1127);
  history.key(kEqual, true, 1162);
  history.key(kLeftCtrl, false, 1480);
  history.key(kEqual, false, 1486);
  EXPECT_EQ(history.down_at(1100), std::nullopt) << "before anything known";
  EXPECT_EQ(history.down_at(1127), true);
  EXPECT_EQ(history.down_at(1479), true);
  EXPECT_EQ(history.down_at(1480), false) << "a release in the same millisecond is before it";
  EXPECT_EQ(history.down_at(1493), false);
  // Ctrl down again, and a notch with it.
  history.key(kLeftCtrl, true, 1600);
  EXPECT_EQ(history.down_at(1500), false) << "a later press changes no moment before it";
  EXPECT_EQ(history.down_at(1650), true);
}

TEST(X11KeyHistory, EitherCtrlKeyHoldsItDown) {
  KeyHistory history = control_keys();
  history.key(kLeftCtrl, true, 100);
  history.key(kRightCtrl, true, 110);
  history.key(kLeftCtrl, false, 120);
  EXPECT_EQ(history.down_at(130), true) << "the right one is still down";
  history.key(kRightCtrl, false, 140);
  EXPECT_EQ(history.down_at(150), false);
}

TEST(X11KeyHistory, TimesCompareAcrossTheServerClocksWrap) {
  KeyHistory history = control_keys();
  history.key(kLeftCtrl, true, 0xFFFFFFF0u);
  history.key(kLeftCtrl, false, 0x10u);
  EXPECT_EQ(history.down_at(0xFFFFFFFFu), true);
  EXPECT_EQ(history.down_at(0x20u), false);
}

TEST(X11KeyHistory, OnlyTheFollowedKeysCountAndALayoutChangeForgetsOthers) {
  KeyHistory history = control_keys();
  history.key(kEqual, true, 10);
  EXPECT_EQ(history.down_at(20), std::nullopt);
  history.key(kLeftCtrl, true, 30);
  history.key(kRightCtrl, true, 40);
  // Another layout: Caps Lock (66) is Ctrl now, the left Ctrl no longer.
  history.follow({66, kRightCtrl});
  history.key(kRightCtrl, false, 50);
  EXPECT_EQ(history.down_at(60), false) << "the left Ctrl's press is forgotten";
  history.key(66, true, 70);
  EXPECT_EQ(history.down_at(80), true);
}

TEST(X11KeyHistory, OnlyTheLatestMovesAreKept) {
  KeyHistory history = control_keys();
  for (uint32_t time = 0; time < 1000; time += 2) {
    history.key(kLeftCtrl, true, time);
    history.key(kLeftCtrl, false, time + 1);
  }
  EXPECT_EQ(history.down_at(998), true);
  EXPECT_EQ(history.down_at(999), false);
  EXPECT_EQ(history.down_at(100), std::nullopt) << "long forgotten";
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
