/*
 * Stretches test time limits by a factor from the environment and polls conditions against the
 * stretched limit.
 */
#include "tests/support/wait_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace orbitnest::testing {

double wait_scale() {
  // Read once, at the first call; later changes to the environment have no effect. "0.5" is raised
  // to 1, "250" is cut to 100 and "2x" counts as 1.
  static const double scale = [] {
    const char* text = std::getenv("ORBITNEST_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0')
      return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
      return 1.0;
    return std::clamp(value, 1.0, 100.0);
  }();
  return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
  // Rounds up: 25 ms at scale 1.5 is 37.5 and becomes 38.
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::ceil(limit.count() * wait_scale())));
}

void wait_expired(const std::string& what, std::chrono::milliseconds limit) {
  throw std::runtime_error(fmt::format(
      "gave up after {:.1f} s waiting for {} (ORBITNEST_TEST_TIME_SCALE={}; raise it on a slow "
      "machine)",
      limit.count() / 1000.0, what, wait_scale()));
}

bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit,
                std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (!done()) {
    // The last check catches a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline)
      return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace orbitnest::testing
