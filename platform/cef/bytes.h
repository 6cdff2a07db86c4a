#pragma once

// Small byte helpers of the engine layer: the base64 the engine uses for binary replies, and
// writing a whole file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::cef::detail {

// Standard base64 with padding; none when the text is not base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::vector<std::uint8_t>& bytes);
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace orbitnest::cef::detail
