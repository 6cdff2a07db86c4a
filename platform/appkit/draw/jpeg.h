#pragma once

// JPEG decoding (libjpeg-turbo), for the frames the engine sends of its pages.

#include <cstdint>
#include <span>

#include "platform/appkit/draw/canvas.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw {

Result<Bitmap> decode_jpeg(std::span<const uint8_t> bytes);

}  // namespace orbitnest::appkit::draw
