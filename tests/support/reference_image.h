#pragma once

// Pixel tests against reference images kept under tests/data/images/. An image matches when it
// is byte-equal, or when no more than `max_pixels` pixels differ by more than `max_difference`
// in any channel (the test's own fuzz; none by default). A mismatch names the reference, gives
// both numbers, and writes `<name>.out.png` and an amplified `<name>.diff.png` into
// $ORBITNEST_IMAGE_OUTPUT_DIR (else the system's temporary folder), to be looked at.
//
// References are written only by a run with ORBITNEST_REBASELINE=1 in the environment; look at
// every new image before committing it.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/appkit/draw/canvas.h"

namespace orbitnest::testing {

struct ImageFuzz {
  int max_difference = 0;
  int max_pixels = 0;
};

// Points the raster backend at the pinned test fonts (tests/data/draw/fonts.conf).
void use_test_fonts();

::testing::AssertionResult matches_reference_image(const appkit::draw::Bitmap& actual, std::string_view name,
                                                   ImageFuzz fuzz = {});

}  // namespace orbitnest::testing
