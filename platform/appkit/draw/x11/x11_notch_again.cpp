#include "platform/appkit/draw/x11/x11_notch_again.h"

#include <xcb/xtest.h>

#include <cstdlib>

namespace orbitnest::appkit::draw::x11 {

X11NotchAgain::X11NotchAgain(xcb_connection_t* conn) : conn_(conn) {
  const xcb_query_extension_reply_t* test = xcb_get_extension_data(conn_, &xcb_test_id);
  available_ = test != nullptr && test->present;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

bool X11NotchAgain::turn(uint8_t button) {
  if (!available_ || button < 4 || button > 7)
    return false;
  // The modifiers as the server holds them now, the keyboard let go: with Ctrl down again the
  // notch would come back as a zoom.
  auto* pointer = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr);
  if (pointer == nullptr)
    return false;
  const bool ctrl = (pointer->mask & XCB_MOD_MASK_CONTROL) != 0;
  std::free(pointer);
  if (ctrl)
    return false;
  xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(conn_);
  return true;
}

}  // namespace orbitnest::appkit::draw::x11
