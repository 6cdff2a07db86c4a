#pragma once

// A page that loads out of sight (a tab opened in the background) is never drawn by the engine:
// a hidden renderer makes no frame, and once its script waits in a question of its own it cannot
// make one. So that such a page is seen behind its question when its tab is brought to front,
// the engine is asked for one picture of it as it loads out of sight (which draws it once while
// it stays hidden to itself), kept compressed until its question or until the page is drawn in
// sight; a page that loads out of sight again and again is pictured a few times a minute at most
// (picture_spacing.h). The picture the engine keeps of the page meanwhile goes as those of pages
// gone out of sight go (hidden_page_pictures.h). Internal to platform/cef.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/draw/canvas.h"

namespace orbitnest::cef::detail {

struct BrowserState;

// The page's main document loaded (io thread): pictured when it is out of sight.
void picture_page_loaded_out_of_sight(const std::shared_ptr<BrowserState>& state);
// The page's window is drawn in sight (UI thread): what it shows now is the engine's to keep.
void forget_unseen_picture(BrowserState& state);
// The picture of the page taken out of sight, decoded; none when there is none of the document
// it shows now (UI thread).
std::shared_ptr<const appkit::draw::Bitmap> unseen_picture_of(const BrowserState& state);

// The picture the engine is asked for: a compressed one of the page's viewport as it is drawn.
inline constexpr int kUnseenPictureQuality = 70;

}  // namespace orbitnest::cef::detail
