#pragma once

// How often one page is pictured out of sight (unseen_page_pictures.h): a page that loads again
// and again out of sight, such as one that reloads itself, costs the engine a drawing or two per
// spacing at most, and the last of its loads is pictured once the spacing allows. Two pictures
// go at once, so that a page that sends the browser on at once (a redirect by its script) has a
// picture of the page it goes to. Internal to platform/cef.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace orbitnest::cef::detail {

inline constexpr std::chrono::seconds kPictureSpacing{30};
inline constexpr std::size_t kPicturesPerSpacing = 2;

struct PictureSpacing {
  // When the pictures of the last spacing were asked for, oldest first.
  std::vector<std::chrono::steady_clock::time_point> taken;
  // A picture waits for the spacing to allow it.
  bool waiting = false;
};

// A page loaded at `now` and asks for its picture: how long to wait before taking it (zero: at
// once, noted as taken), or none when a picture already waits, which will picture this load.
// A picture that waited calls `picture_waited` first, then asks again.
std::optional<std::chrono::steady_clock::duration> picture_wait(
    PictureSpacing& spacing, std::chrono::steady_clock::time_point now);
void picture_waited(PictureSpacing& spacing);

}  // namespace orbitnest::cef::detail
