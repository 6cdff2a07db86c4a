/*
 * Classifies a scheme name and gives the port it implies. Callers chain the two functions, passing
 * the result of scheme_type to default_port; neither keeps state.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace orbitnest::url {

// The special schemes; every other scheme is `other`.
enum class SchemeType : std::uint8_t { other, http, https, ws, wss, ftp, file };

// Switching on the length first leaves at most two comparisons. The match is exact, so the name
// must already be in lower case: "HTTP" gives other.
inline SchemeType scheme_type(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws")
        return SchemeType::ws;
      break;
    case 3:
      if (scheme == "wss")
        return SchemeType::wss;
      if (scheme == "ftp")
        return SchemeType::ftp;
      break;
    case 4:
      if (scheme == "http")
        return SchemeType::http;
      if (scheme == "file")
        return SchemeType::file;
      break;
    case 5:
      if (scheme == "https")
        return SchemeType::https;
      break;
    default:
      break;
  }
  return SchemeType::other;
}

// The default port of a special scheme, or -1.
inline int default_port(SchemeType type) {
  switch (type) {
    case SchemeType::http:
    case SchemeType::ws:
      return 80;
    case SchemeType::https:
    case SchemeType::wss:
      return 443;
    case SchemeType::ftp:
      return 21;
    // Covers file and other. No real port equals -1, so comparing a port with it is harmless.
    default:
      return -1;
  }
}

}  // namespace orbitnest::url
