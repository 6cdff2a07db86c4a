/*
 * Checks that a block of 32-bit pixels survives being compressed and expanded again unchanged, and
 * that bad input is refused. Keeping reports failure with a null pointer, expanding with false.
 * The damaged cases are altered copies of a good picture, so they rely on keeping one first.
 */
#include "platform/appkit/draw/kept_picture.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace orbitnest::appkit::draw {
namespace {

// A page's picture: mostly one colour, rows of text-like runs, and noise nothing compresses.
std::vector<std::uint32_t> page_like(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFFu);
  // A fixed start value makes the noise the same on every run; the unsigned arithmetic below
  // simply wraps.
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
      if (y % 12 < 8 && x % 9 < 5)
        p = 0x202020u + static_cast<std::uint32_t>(x % 7);
      // Overwrites the last 19 rows, text included.
      if (y > height - 20) {
        noise = noise * 1103515245u + 12345u;
        p = noise;
      }
    }
  }
  return pixels;
}

TEST(KeptPicture, ExpandsToThePixelsKeptAndFarSmaller) {
  const auto pixels = page_like(640, 400);
  const auto picture = keep_picture(pixels.data(), 640, 400);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 400);
  // Compares bytes with a count of four-byte pixels, so passing means under a quarter of the raw
  // size: below 256,000 of 1,024,000 bytes.
  EXPECT_LT(picture->compressed.size(), pixels.size());
  std::vector<std::uint32_t> back(pixels.size(), 0);
  ASSERT_TRUE(expand_picture(*picture, back.data()));
  EXPECT_EQ(back, pixels);
}

TEST(KeptPicture, NothingOrDamagedIsRefused) {
  EXPECT_EQ(keep_picture(nullptr, 10, 10), nullptr);
  const std::vector<std::uint32_t> one(4, 0xFF0000u);
  EXPECT_EQ(keep_picture(one.data(), 0, 4), nullptr);
  EXPECT_EQ(keep_picture(one.data(), 4, -1), nullptr);

  const auto pixels = page_like(64, 48);
  const auto picture = keep_picture(pixels.data(), 64, 48);
  ASSERT_NE(picture, nullptr);
  // One spare row of 64 pixels, so the 64 by 49 case has room for the size it claims.
  std::vector<std::uint32_t> back(pixels.size() + 64, 0);
  const struct {
    const char* what;
    KeptPicture changed;
  } damaged[] = {
      {"cut short", {64, 48, {picture->compressed.begin(), picture->compressed.end() - 5}}},
      {"of a larger size", {64, 49, picture->compressed}},
      {"of a smaller size", {64, 47, picture->compressed}},
      {"of no size", {0, 48, picture->compressed}},
      {"empty", {64, 48, {}}},
      {"not compressed pixels", {64, 48, std::vector<char>(200, '\xFF')}},
  };
  for (const auto& [what, changed] : damaged) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(expand_picture(changed, back.data()));
  }
  // The picture is intact here; only the missing destination makes it fail.
  EXPECT_FALSE(expand_picture(*picture, nullptr));
}

}  // namespace
}  // namespace orbitnest::appkit::draw
