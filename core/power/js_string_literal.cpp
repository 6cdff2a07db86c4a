/*
 * Turns raw bytes into a quoted script string in one pass over repaired UTF-8, escaping what could
 * end the literal or its surroundings and copying other bytes unchanged.
 */
#include "core/power/js_string_literal.h"

#include <cstdint>
#include <fmt/format.h>

#include "core/cdp/utf8_lossy.h"

namespace orbitnest::power {

std::string js_string_literal(std::string_view raw) {
  // Repaired first, so the loop below can rely on whole UTF-8 sequences.
  const std::string text = cdp::utf8_lossy(raw);
  const std::string_view view = text;
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < view.size(); ++i) {
    // Unsigned, so bytes from 0x80 up do not pass the "below 0x20" test.
    const auto byte = static_cast<std::uint8_t>(view[i]);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '<': out += "\\u003c"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04x}", byte);
        } else if (view.substr(i, 3) == "\xE2\x80\xA8" || view.substr(i, 3) == "\xE2\x80\xA9") {
          out += view[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Skips the other two bytes of the three-byte separator; the loop's own step moves past
          // the first.
          i += 2;
        } else {
          out += view[i];
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace orbitnest::power
