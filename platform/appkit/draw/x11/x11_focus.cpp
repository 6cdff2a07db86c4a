#include "platform/appkit/draw/x11/x11_focus.h"

#include <cstdlib>

namespace orbitnest::appkit::draw::x11 {

bool focus_within(xcb_connection_t* conn, const std::function<bool(xcb_window_t)>& is_it) {
  auto* focus = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
  xcb_window_t at = focus != nullptr ? focus->focus : static_cast<xcb_window_t>(XCB_NONE);
  std::free(focus);
  // Windows are seldom nested deeper; a tree that changes under the walk ends it.
  for (int depth = 0; at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 16; ++depth) {
    if (is_it(at)) return true;
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, at), nullptr);
    if (tree == nullptr) return false;
    at = tree->parent == tree->root ? static_cast<xcb_window_t>(XCB_NONE) : tree->parent;
    std::free(tree);
  }
  return false;
}

}  // namespace orbitnest::appkit::draw::x11
