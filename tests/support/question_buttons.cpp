#include "tests/support/question_buttons.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace orbitnest::testing {

void click_question_button(const DesktopJourney& journey,
                           const std::string& title,
                           const std::vector<std::string>& titles,
                           std::size_t index) {
  // A page that asks again meanwhile has its newer question in front, the one that answers now:
  // the last window listed.
  std::string window;
  std::istringstream found(journey.search("--onlyvisible --name '" + title + "'"));
  for (std::string line; std::getline(found, line);) {
    if (!line.empty())
      window = line;
  }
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
  // Placed within the window: the place xdotool gives a managed window is off by its frame.
  journey.run(fmt::format("xdotool mousemove --window {} --sync {} {} click 1", window,
                          static_cast<int>(centre), at.height - 16 - 14));
}

}  // namespace orbitnest::testing
