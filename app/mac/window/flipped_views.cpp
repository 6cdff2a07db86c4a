#include "app/mac/window/flipped_views.h"

namespace orbitnest::mac::window {

using namespace appkit;

std::string run_time_class_name(std::string_view name) {
  return "orbitnest::mac::window::" + std::string(name) + "0.1.0";
}

const runtime::ClassInfo& ObFlippedView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObFlippedView"), "NSView", {},
       {"isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder"}, 0});
  return cls;
}

ObFlippedView::ObFlippedView() {
  set_objc_class(objc_class_info());
}

Ref<ObFlippedView> ObFlippedView::create(NSRect frame) {
  auto view = std::make_shared<ObFlippedView>();
  view->set_frame(frame);
  return view;
}

const runtime::ClassInfo& ObPassThroughView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObPassThroughView"), "NSView", {}, {"isFlipped", "hitTest:"}, 0});
  return cls;
}

ObPassThroughView::ObPassThroughView() {
  set_objc_class(objc_class_info());
}

Ref<ObPassThroughView> ObPassThroughView::create(NSRect frame) {
  auto view = std::make_shared<ObPassThroughView>();
  view->set_frame(frame);
  view->autoresizing_mask = NSViewWidthSizable | NSViewHeightSizable;
  return view;
}

const runtime::ClassInfo& ObDraggableFlippedView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {run_time_class_name("ObDraggableFlippedView"), "NSView", {},
       {"isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder"}, 0});
  return cls;
}

ObDraggableFlippedView::ObDraggableFlippedView() {
  set_objc_class(objc_class_info());
}

Ref<ObDraggableFlippedView> ObDraggableFlippedView::create(NSRect frame) {
  auto view = std::make_shared<ObDraggableFlippedView>();
  view->set_frame(frame);
  return view;
}

}  // namespace orbitnest::mac::window
