#pragma once

#include <cstdint>
#include <string>

namespace orbitnest::power {

// The reader font sizes the overlay accepts; the configured size is clamped into this range.
inline constexpr std::uint16_t kMinReaderFontPx = 13;
inline constexpr std::uint16_t kMaxReaderFontPx = 28;

std::uint16_t clamp_reader_font_size(std::uint16_t configured);

// A page script that lays the page's main content over it in a themed reading view, or
// removes that view when it is already shown. Its completion value is true when it showed the
// view and false when it removed it.
std::string reader_mode_toggle_js(bool dark, std::uint16_t font_size);

}  // namespace orbitnest::power
