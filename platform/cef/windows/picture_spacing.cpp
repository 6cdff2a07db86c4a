/*
 * Limits pictures by a sliding window of past times, with at most one request waiting for room.
 */
#include "platform/cef/windows/picture_spacing.h"

#include <algorithm>

namespace orbitnest::cef::detail {

std::optional<std::chrono::steady_clock::duration> picture_wait(
    PictureSpacing& spacing, std::chrono::steady_clock::time_point now) {
  if (spacing.waiting)
    return std::nullopt;
  std::erase_if(spacing.taken, [now](auto at) { return now - at >= kPictureSpacing; });
  if (spacing.taken.size() < kPicturesPerSpacing) {
    spacing.taken.push_back(now);
    return std::chrono::steady_clock::duration::zero();
  }
  // With pictures taken at 0 s and 10 s, a request at 12 s waits 18 s and is not yet noted in
  // `taken`.
  spacing.waiting = true;
  // Once the oldest of the spacing's pictures is a spacing away.
  return spacing.taken.front() + kPictureSpacing - now;
}

void picture_waited(PictureSpacing& spacing) {
  // Were this still set, the waited picture's own repeated ask would get none.
  spacing.waiting = false;
}

}  // namespace orbitnest::cef::detail
