#include "app/mac/window/centered_badge.h"

#include <algorithm>
#include <cmath>

#include "app/mac/window/factories.h"

namespace orbitnest::mac::window {

using namespace appkit;

CenteredBadge CenteredBadge::create(NSRect frame, std::string_view text, bool monospaced,
                                    uint32_t color, double font_size) {
  CenteredBadge badge;
  badge.view = ObFlippedView::create(frame);
  const double h = std::ceil(font_size + 3.5);
  const NSRect label_frame{6, std::max(std::floor((frame.height - h) / 2), 0.0),
                           std::max(frame.width - 12, 20.0), h};
  badge.label = make_label(label_frame, text, color, false, font_size);
  badge.label->font = monospaced ? NSFont::monospaced_system_font(font_size, NSFontWeight::regular)
                                 : NSFont::system_font(font_size, NSFontWeight::medium);
  badge.label->alignment = NSTextAlignment::center;
  badge.label->autoresizing_mask = NSViewWidthSizable;
  badge.label->uses_single_line_mode = true;
  badge.label->line_break_mode = NSLineBreakMode::by_truncating_tail;
  badge.label->maximum_number_of_lines = 1;
  badge.view->add_subview(badge.label);
  return badge;
}

}  // namespace orbitnest::mac::window
