/*
 * Decodes in two passes over the same bytes: the header gives a size to check and allocate for,
 * then the pixels are written straight into the bitmap's own storage.
 */
#include "platform/appkit/draw/jpeg.h"

#include <turbojpeg.h>

#include <string>

namespace orbitnest::appkit::draw {

Result<Bitmap> decode_jpeg(std::span<const uint8_t> bytes) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return Error("cannot start the JPEG decoder");
  // Destroys the decoder on each way out below, error returns included.
  struct Release {
    tjhandle h;
    ~Release() { tjDestroy(h); }
  } release{handle};
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  if (bytes.empty() || tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colorspace) != 0) {
    return Error(std::string("not a readable JPEG image: ") + tjGetErrorStr2(handle));
  }
  // Checked before the allocation, which this caps at 16384 x 16384 x 4 bytes, or 1 GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return Error("a JPEG image of " + std::to_string(width) + "x" + std::to_string(height) + " is not drawn");
  }
  Bitmap bitmap{width, height, std::vector<uint32_t>(static_cast<std::size_t>(width) * height)};
  // BGRA bytes are the native ARGB words of a little-endian machine, opaque.
  if (tjDecompress2(handle, data, size, reinterpret_cast<unsigned char*>(bitmap.pixels.data()), width, width * 4,
                    height, TJPF_BGRA, TJFLAG_FASTDCT) != 0 &&
      tjGetErrorCode(handle) == TJERR_FATAL) {
    // Only a fatal error ends here; after a mere warning the pixels that were decoded are
    // returned.
    return Error(std::string("not a readable JPEG image: ") + tjGetErrorStr2(handle));
  }
  return bitmap;
}

}  // namespace orbitnest::appkit::draw
