#pragma once

// A tab switched back to shows its page at once as it left it, while the engine draws it again:
// the engine keeps the pictures of only the few pages hidden last, and one it let go of is drawn
// anew as it is shown, a tenth of a second and more for a long page. As a page goes out of sight,
// a picture of its window is taken as the screen shows it (only while nothing else is over the
// page), kept compressed, and put over the window when the page comes back, until the engine has
// drawn it. It is kept only for the page as it was pictured: another document, zoom or scale
// makes it no picture of the page, and a page still loading is not pictured. Internal to
// platform/cef.

#include <memory>

#include "platform/appkit/draw/kept_picture.h"

namespace orbitnest::cef::detail {

struct BrowserState;

// `left`, the page its engine window shows now, is going out of sight: its picture is taken when
// the window is known to show it as the engine drew it (UI thread, before the window is asked to
// show another page).
void picture_page_going_out_of_sight(const std::shared_ptr<BrowserState>& left);

// The picture `state` went out of sight with, when it still is one of the page; it is then no
// longer kept (UI thread).
std::shared_ptr<const appkit::draw::KeptPicture> take_picture_to_come_back_with(BrowserState& state);

}  // namespace orbitnest::cef::detail
