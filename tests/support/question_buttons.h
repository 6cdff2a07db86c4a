#pragma once

// Clicking a button of one of the browser's questions (its alerts) on the desktop. The buttons
// sit along the question's bottom right, the first rightmost, each as wide as its title needs.

#include <string>
#include <vector>

#include "tests/support/desktop_journey.h"

namespace orbitnest::testing {

// Clicks the button `index` (in the order the question lists `titles`) of the newest question in
// sight whose title holds `title`.
void click_question_button(const DesktopJourney& journey,
                           const std::string& title,
                           const std::vector<std::string>& titles,
                           std::size_t index);

}  // namespace orbitnest::testing
