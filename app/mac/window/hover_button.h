#pragma once

// The chrome's button: a borderless button painted through its layer with a normal and a hover
// style, a pointing-hand cursor while enabled, and a click that acts even in an inactive window.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/runtime.h"

namespace orbitnest::mac::window {

// The style of a hover button or a tab row. An unset hover value keeps the normal one.
struct HoverStyle {
  std::optional<theme::Fill> background;
  std::optional<theme::Fill> hover_background;
  std::optional<theme::Border> border;
  std::optional<theme::Border> hover_border;
  double corner_radius = 0;
};

class ObHoverButton : public appkit::NSButton {
 public:
  // Momentary-change, borderless, enabled, layer-backed, with its tracking area; no style yet.
  static appkit::Ref<ObHoverButton> create(appkit::NSRect frame, std::string_view title,
                                           const appkit::Ref<appkit::NSObject>& target,
                                           std::optional<appkit::Selector> action, int64_t tag);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObHoverButton();

  // Stores the style and paints it at once by the hover rule.
  void apply_style(const HoverStyle& style);
  const HoverStyle& style() const { return style_; }
  bool hovered() const { return hovered_; }
  // The hover rule: hover colours only while hovered and enabled.
  void paint();

  bool is_flipped() const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  bool accepts_first_responder() const override { return false; }
  bool accepts_first_mouse(const appkit::NSEvent*) const override { return true; }
  void update_tracking_areas() override;
  void mouse_entered(const appkit::NSEvent& event) override;
  void mouse_exited(const appkit::NSEvent& event) override;
  void reset_cursor_rects() override;

 private:
  HoverStyle style_;
  bool hovered_ = false;
};

// Replaces every tracking area of the view by one over its visible rectangle reporting the
// pointer entering and leaving while the application is active (options 0x241).
void replace_tracking_area(appkit::NSView& view, appkit::NSRect rect);

}  // namespace orbitnest::mac::window
