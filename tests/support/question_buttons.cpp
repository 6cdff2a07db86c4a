#include "tests/support/question_buttons.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace orbitnest::testing {

void click_question_button(const DesktopJourney& journey,
                           const std::string& window,
                           const std::vector<std::string>& titles,
                           std::size_t index) {
  const WindowGeometry at = journey.geometry(window);
  // The alert's margins: 20 points to the right, 12 between buttons, 16 below them, 28 high.
  double right = at.width - 20;
  double centre = right;
  for (std::size_t i = 0; i < titles.size() && i <= index; ++i) {
    const double width =
        std::max(80.0, std::ceil(static_cast<double>(text::char_count(titles[i])) * 7.5 + 24));
    centre = right - width / 2;
    right -= width + 12;
  }
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", at.x + static_cast<int>(centre),
                          at.y + at.height - 16 - 14));
}

}  // namespace orbitnest::testing
