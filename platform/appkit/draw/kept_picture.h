#pragma once

// A picture of an embedded window as the screen showed it, kept to cover that window with later
// (a tab switched back to shows its page as it left it at once, while the other program draws it
// anew). Kept compressed: a page of text is a few hundred kilobytes of its five megabytes.

#include <cstdint>
#include <memory>
#include <vector>

namespace orbitnest::appkit::draw {

struct KeptPicture {
  int width = 0;
  int height = 0;
  // width x height pixels of 32 bits, row by row, compressed.
  std::vector<char> compressed;
};

// The picture of `pixels` (`width` x `height`, 32 bits each, rows packed); none when there are no
// pixels or they cannot be compressed.
std::shared_ptr<const KeptPicture> keep_picture(const std::uint32_t* pixels, int width, int height);

// Writes the picture's width x height pixels into `into`; false, with `into` left undefined, when
// what is kept does not expand to exactly that many.
bool expand_picture(const KeptPicture& picture, std::uint32_t* into);

}  // namespace orbitnest::appkit::draw
