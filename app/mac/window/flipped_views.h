#pragma once

// The plain building blocks of the chrome: flipped containers (origin at the top left), the
// click-through content layer of buttons and pills, and the container a drag on which moves the
// window. Each is a run-time class registered once, on first use. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac::window {

// "orbitnest::mac::window::" + name + "0.1.0", the run-time name of this module's classes.
std::string run_time_class_name(std::string_view name);

class ObFlippedView : public appkit::NSView {
 public:
  static appkit::Ref<ObFlippedView> create(appkit::NSRect frame);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObFlippedView();

  bool is_flipped() const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  bool accepts_first_responder() const override { return false; }
};

// Never the target of a click: the view below it is.
class ObPassThroughView : public appkit::NSView {
 public:
  // Width and height follow the superview.
  static appkit::Ref<ObPassThroughView> create(appkit::NSRect frame);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObPassThroughView();

  bool is_flipped() const override { return true; }
  NSView* hit_test(appkit::NSPoint) override { return nullptr; }
};

// A drag on its empty parts moves the window (the top tab bar is built from it).
class ObDraggableFlippedView : public appkit::NSView {
 public:
  static appkit::Ref<ObDraggableFlippedView> create(appkit::NSRect frame);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObDraggableFlippedView();

  bool is_flipped() const override { return true; }
  bool mouse_down_can_move_window() const override { return true; }
  bool accepts_first_responder() const override { return false; }
};

// A container of one of the kinds above that builds its content as it comes into view: its
// scroll view asks for the part that shows whenever it scrolls or changes size, and `prepare`
// gets that part. A long list keeps views only for the rows near it.
template <typename Base>
class ObPreparingView : public Base {
 public:
  static appkit::Ref<ObPreparingView> create(appkit::NSRect frame) {
    auto view = std::make_shared<ObPreparingView>();
    view->set_frame(frame);
    return view;
  }

  std::function<void(appkit::NSRect)> prepare;
  void prepare_content_in_rect(appkit::NSRect rect) override {
    Base::prepare_content_in_rect(rect);
    if (prepare)
      prepare(rect);
  }
};

}  // namespace orbitnest::mac::window
