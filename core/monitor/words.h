#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::monitor {

// The pieces of `text` between runs of Unicode white space, without empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

// The words of `text` joined with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace orbitnest::monitor
