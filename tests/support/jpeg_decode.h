#pragma once

// Decodes a JPEG image with libjpeg, to prove that image bytes really are a JPEG.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::testing {

struct DecodedImage {
  int width = 0;
  int height = 0;
  int components = 0;
  std::string pixels;  // rows of width * components bytes
};

Result<DecodedImage> decode_jpeg(std::string_view bytes);

}  // namespace orbitnest::testing
