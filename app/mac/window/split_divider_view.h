#pragma once

// The divider between the two panes of split view: dragging it reports each horizontal move of
// half a point or more and, when the mouse goes up after such moves, one report with no move and
// `dragging()` false; a double click asks for the default ratio back. Main thread only.

#include <cstdint>
#include <optional>

#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac::window {

class ObSplitDividerView : public appkit::NSView {
 public:
  // Layer-backed with its tracking area, painted in the normal colour.
  static appkit::Ref<ObSplitDividerView> create(appkit::NSRect frame, uint32_t normal_rgb,
                                                uint32_t hover_rgb,
                                                const appkit::Ref<appkit::NSObject>& target,
                                                std::optional<appkit::Selector> action);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObSplitDividerView();

  // Retained, unlike a control's target.
  appkit::Ref<appkit::NSObject> target;
  // The window x of the previous mouse event of the drag.
  double last_x = 0;
  // The x change carried by the last action; 0 for a reset.
  double delta = 0;
  std::optional<appkit::Selector> action;
  uint32_t normal_rgb = 0;
  uint32_t hover_rgb = 0;
  // The last action was a double-click reset.
  bool reset = false;

  bool hovered() const { return hovered_; }
  bool dragging() const { return dragging_; }
  // New colours (a theme change), painted at once.
  void set_colors(uint32_t normal, uint32_t hover);
  // The hover colour while hovered or dragged, else the normal one.
  void paint();

  bool is_flipped() const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  bool accepts_first_responder() const override { return false; }
  void update_tracking_areas() override;
  void reset_cursor_rects() override;
  void mouse_entered(const appkit::NSEvent& event) override;
  void mouse_exited(const appkit::NSEvent& event) override;
  void mouse_down(const appkit::NSEvent& event) override;
  void mouse_dragged(const appkit::NSEvent& event) override;
  void mouse_up(const appkit::NSEvent& event) override;

 private:
  void send();
  bool hovered_ = false;
  bool dragging_ = false;
  // The drag has reported a move.
  bool moved_ = false;
};

}  // namespace orbitnest::mac::window
