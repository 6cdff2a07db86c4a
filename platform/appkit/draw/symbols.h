#pragma once

// The one table from the system's symbol names ("xmark", "person.fill", ...) to glyphs of the
// icon font the toolkit draws them with (Debian's Material Design icon font).

#include <optional>
#include <string_view>

namespace orbitnest::appkit::draw {

// The font family holding the glyphs.
inline constexpr std::string_view kSymbolFontFamily = "Material Icons";

// The glyph's code point for a symbol name; none for a name the table lacks.
std::optional<char32_t> symbol_code_point(std::string_view name);

}  // namespace orbitnest::appkit::draw
