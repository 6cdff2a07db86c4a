#pragma once

// One row of the vertical tab list: a click selects its tab, a drag past 6 pt reorders it, with a
// drop line drawn in the list while the target index differs from the row's own. Main thread
// only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/mac/window/hover_button.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::mac::window {

// Where the list shows one of its tab rows: the row's top in the list and the index in the
// space's tab order that a drop on it asks for.
struct TabDropSlot {
  double top = 0;
  uint64_t index = 0;
};

class ObTabRowView : public appkit::NSView {
 public:
  // Layer-backed with its tracking area; `drop_index` starts at the row index. The owner then
  // sets `style` and calls `paint` once.
  static appkit::Ref<ObTabRowView> create(appkit::NSRect frame, uint64_t tab_id, uint64_t row_index,
                                          uint64_t row_count, uint32_t accent,
                                          const appkit::Ref<appkit::NSObject>& target,
                                          std::optional<appkit::Selector> click_action,
                                          std::optional<appkit::Selector> reorder_action,
                                          double row_height, double row_pitch);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObTabRowView();

  // Retained, unlike a control's target.
  appkit::Ref<appkit::NSObject> target;
  appkit::Ref<appkit::NSView> drop_indicator;
  uint64_t tab_id = 0;
  uint64_t row_index = 0;
  uint64_t row_count = 0;
  double row_height = 0;
  double row_pitch = 0;
  HoverStyle style;
  double drag_start_y = 0;
  uint64_t drop_index = 0;
  std::optional<appkit::Selector> click_action;
  std::optional<appkit::Selector> reorder_action;
  uint32_t accent = 0;
  bool hovered = false;
  bool dragging = false;
  // The tab rows as the list shows them, top to bottom, this row among them. A list with group
  // headers and collapsed groups is not a run of equal rows in tab order, so when set, a drag
  // aims at the shown row nearest the pointer and drops at its tab's index; when empty, rows
  // are `row_pitch` apart in tab order. Every row of a list shares one.
  std::shared_ptr<const std::vector<TabDropSlot>> drop_slots;

  // The paint rule: accent border while dragging, hover colours while hovered.
  void paint();

  bool is_flipped() const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  bool accepts_first_responder() const override { return false; }
  bool accepts_first_mouse(const appkit::NSEvent*) const override { return true; }
  int64_t tag() const override { return static_cast<int64_t>(tab_id); }
  void update_tracking_areas() override;
  void reset_cursor_rects() override;
  void mouse_entered(const appkit::NSEvent& event) override;
  void mouse_exited(const appkit::NSEvent& event) override;
  void mouse_down(const appkit::NSEvent& event) override;
  void mouse_dragged(const appkit::NSEvent& event) override;
  void mouse_up(const appkit::NSEvent& event) override;

 private:
  void remove_drop_indicator();
  // The line above (`above`) or below the row whose top is `target_top` in the list.
  void show_drop_indicator(double target_top, bool above);
  // Aims the drag by `dy` along the shown rows; false when the drop stays on this row.
  bool aim_at_shown_rows(double dy);
};

}  // namespace orbitnest::mac::window
