#pragma once

// The raster backend's entry points, free of its libraries' types: drawing into pixels, text
// measured as it is drawn, PNG encoding and decoding, and the fonts it draws with. The backend
// itself (Cairo for shapes and images, Pango for text) lives in `draw/cairo/`.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/appkit/draw/canvas.h"
#include "platform/appkit/draw/display_list.h"
#include "platform/appkit/window.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw {

// The font families the toolkit draws with. Both come from Debian's font packages.
inline constexpr std::string_view kUiFontFamily = "DejaVu Sans";
inline constexpr std::string_view kMonospacedFontFamily = "DejaVu Sans Mono";

// The list replayed on a transparent surface of `size` points at `scale` pixels per point.
Bitmap rasterize(const DisplayList& list, NSSize size, double scale);
// The window's whole frame drawn now, at `scale` pixels per point.
Bitmap render_window(const NSWindow& window, double scale);

// Measures text with the fonts and settings the raster backend draws with.
const TextMeasurer& raster_text_measurer();

// Makes the backend take its fonts from this fontconfig file alone (tests pin their fonts so
// images do not change with what else is installed). Affects drawing from then on.
Result<void> use_font_config_file(const std::filesystem::path& path);

Result<std::vector<uint8_t>> encode_png(const Bitmap& bitmap);
Result<Bitmap> decode_png(std::span<const uint8_t> bytes);
Result<void> write_png_file(const Bitmap& bitmap, const std::filesystem::path& path);
Result<Bitmap> read_png_file(const std::filesystem::path& path);

}  // namespace orbitnest::appkit::draw
