/*
 * Sets up a borderless symbol button that sends its tab's id as the tag, and has mouse_down drop
 * the repeated presses of a multiple click before the hover button's own handling sees them.
 */
#include "app/mac/sidebar/close_tab_button.h"

#include <fmt/format.h>

#include "app/mac/theme/theme.h"
#include "app/mac/window/factories.h"
#include "core/keys/shortcut_label.h"

namespace orbitnest::mac::sidebar {

using namespace appkit;

const runtime::ClassInfo& ObCloseTabButton::objc_class_info() {
  // The superclass must be registered before its subclass.
  window::ObHoverButton::objc_class_info();
  // The static makes the registration run once, on the first call; later calls return the same
  // record.
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {"orbitnest::mac::sidebar::ObCloseTabButton0.1.0",
       window::ObHoverButton::objc_class_info().name,
       {},
       {"mouseDown:"},
       0});
  return cls;
}

ObCloseTabButton::ObCloseTabButton() {
  set_objc_class(objc_class_info());
}

Ref<ObCloseTabButton> ObCloseTabButton::create(NSRect frame, const Ref<NSObject>& target,
                                               std::uint64_t tab_id, double point_size,
                                               std::uint32_t tint) {
  auto button = std::make_shared<ObCloseTabButton>();
  button->set_frame(frame);
  button->translates_autoresizing_mask_into_constraints = true;
  button->button_type = NSButtonType::momentary_change;
  button->bordered = false;
  button->title = "";
  button->enabled = true;
  button->set_target(target);
  button->action = Selector("closeTabByTagAction:");
  // The action is the same for each of these buttons, so the tag tells the target which tab is
  // meant. Ids up to 2^63 - 1 keep their value in the signed tag.
  button->set_tag(static_cast<std::int64_t>(tab_id));
  button->set_wants_layer(true);
  button->update_tracking_areas();
  window::set_button_symbol(*button, "xmark", "x", point_size, NSFontWeight::semibold);
  button->content_tint_color = theme::ns_color(tint, 1.0);
  button->tool_tip = fmt::format("Close Tab ({})", keys::shortcut_label("Cmd+W"));
  return button;
}

// A double click arrives as presses with click_count 1 and 2: the first goes on to the base class,
// the second ends here.
void ObCloseTabButton::mouse_down(const NSEvent& event) {
  // Without a press the following mouse-up sends nothing either.
  if (event.click_count > 1) return;
  window::ObHoverButton::mouse_down(event);
}

}  // namespace orbitnest::mac::sidebar
