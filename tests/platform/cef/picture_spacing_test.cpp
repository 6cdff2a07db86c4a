#include "platform/cef/windows/picture_spacing.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace orbitnest::cef::detail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PictureSpacing, TwoPicturesGoAtOnceThenOneWaitsForTheSpacing) {
  PictureSpacing spacing;
  const Clock::time_point start{};
  // A load, and the page its script sends the browser on to.
  EXPECT_EQ(picture_wait(spacing, start + 1s), Clock::duration::zero());
  EXPECT_EQ(picture_wait(spacing, start + 2s), Clock::duration::zero());
  // It reloads itself: the next picture waits until the first is a spacing away, and the loads
  // meanwhile are pictured by that one.
  EXPECT_EQ(picture_wait(spacing, start + 5s), kPictureSpacing - 4s);
  EXPECT_EQ(picture_wait(spacing, start + 10s), std::nullopt);
  EXPECT_EQ(picture_wait(spacing, start + 20s), std::nullopt);
  picture_waited(spacing);
  EXPECT_EQ(picture_wait(spacing, start + 1s + kPictureSpacing), Clock::duration::zero());
  // The second picture of the first spacing and the one that waited fill the spacing now.
  EXPECT_EQ(picture_wait(spacing, start + 1s + kPictureSpacing + 500ms), 500ms);
  picture_waited(spacing);
  EXPECT_EQ(picture_wait(spacing, start + 2s + kPictureSpacing), Clock::duration::zero());
}

TEST(PictureSpacing, APageThatLoadsRarelyIsPicturedEachTime) {
  PictureSpacing spacing;
  Clock::time_point at{};
  for (int load = 0; load < 5; ++load) {
    at += kPictureSpacing / 2 + 1s;
    EXPECT_EQ(picture_wait(spacing, at), Clock::duration::zero()) << "load " << load;
  }
}

}  // namespace
}  // namespace orbitnest::cef::detail
