#pragma once

// Reads a value out of a page on the real engine: the page writes it into its title, behind a
// fresh mark, and the test waits for the tab's title to carry that mark.

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/cef/browser.h"
#include "tests/support/engine_loop.h"

namespace orbitnest::testing {

inline std::string eval_in_page(const std::shared_ptr<cef::Browser>& browser,
                                const std::function<std::string()>& current_title,
                                const std::string& expression) {
  // A new mark each time: a title equal to the last one is no change and reports nothing.
  static int count = 0;
  const std::string mark = fmt::format("#{}=", ++count);
  browser->get_main_frame()->execute_java_script(
      "document.title = '" + mark + "' + String(" + expression + ");", "", 1);
  std::string title;
  require_loop_until(
      [&] {
        title = current_title();
        return title.starts_with(mark);
      },
      "the page to answer " + expression, std::chrono::seconds(10));
  return title.substr(mark.size());
}

}  // namespace orbitnest::testing
