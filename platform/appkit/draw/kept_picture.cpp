#include "platform/appkit/draw/kept_picture.h"

#include <limits>

#include <lz4.h>

namespace orbitnest::appkit::draw {

namespace {

// The bytes of a picture's pixels; 0 when they do not fit what the compressor takes.
int pixel_bytes(int width, int height) {
  if (width <= 0 || height <= 0)
    return 0;
  const long long bytes = static_cast<long long>(width) * height * 4;
  return bytes <= LZ4_MAX_INPUT_SIZE ? static_cast<int>(bytes) : 0;
}

}  // namespace

std::shared_ptr<const KeptPicture> keep_picture(const std::uint32_t* pixels, int width, int height) {
  const int bytes = pixel_bytes(width, height);
  if (pixels == nullptr || bytes == 0)
    return nullptr;
  auto picture = std::make_shared<KeptPicture>();
  picture->width = width;
  picture->height = height;
  picture->compressed.resize(static_cast<std::size_t>(LZ4_compressBound(bytes)));
  // The fastest setting: a switch waits on the expanding, which is as fast at any setting, and
  // the compressing runs at every switch.
  const int size = LZ4_compress_default(reinterpret_cast<const char*>(pixels),
                                        picture->compressed.data(), bytes,
                                        static_cast<int>(picture->compressed.size()));
  if (size <= 0)
    return nullptr;
  picture->compressed.resize(static_cast<std::size_t>(size));
  picture->compressed.shrink_to_fit();
  return picture;
}

bool expand_picture(const KeptPicture& picture, std::uint32_t* into) {
  const int bytes = pixel_bytes(picture.width, picture.height);
  if (into == nullptr || bytes == 0 ||
      picture.compressed.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return false;
  const int written = LZ4_decompress_safe(picture.compressed.data(), reinterpret_cast<char*>(into),
                                          static_cast<int>(picture.compressed.size()), bytes);
  return written == bytes;
}

}  // namespace orbitnest::appkit::draw
