#pragma once

// The user's own input to a tab's page, sent to the engine as the window sends it (the engine's
// input events, which the page sees as trusted): a click at the centre of an element, a key.
// Scripts the test runs in the page stand for the page's own doing, not the user's.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/cef/browser.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "tests/app/engine_window_test.h"

namespace orbitnest::testing {

// Modifier bits of the engine's input events.
inline constexpr int kInputShift = 8;

// A left click at the centre of the first element matching `selector`. Not awaited: a click that
// opens a tab or a window is answered only once the browser has taken it, on the UI thread that
// the test runs; what the click does shows as the test runs the loop.
inline void user_click(const EngineTab& tab, const std::string& selector, int modifiers = 0) {
  const std::string at =
      tab.eval("(() => { const r = document.querySelector('" + selector +
               "').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + "
               "Math.round(r.y + r.height / 2); })()");
  int x = -1;
  int y = -1;
  ASSERT_EQ(std::sscanf(at.c_str(), "%d %d", &x, &y), 2) << selector << ": " << at;
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    cef::detail::connection()->send("Input.dispatchMouseEvent",
                                    {{"type", type},
                                     {"x", x},
                                     {"y", y},
                                     {"button", "left"},
                                     {"clickCount", 1},
                                     {"modifiers", modifiers}},
                                    tab.browser->state()->session(), nullptr);
  }
}

// Enter, pressed and let go, in whatever has the page's focus.
inline void user_enter(const EngineTab& tab) {
  for (const char* type : {"keyDown", "keyUp"}) {
    auto sent = cef::detail::connection()->call(
        "Input.dispatchKeyEvent",
        {{"type", type}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}},
        tab.browser->state()->session());
    ASSERT_TRUE(sent) << sent.error();
  }
}

}  // namespace orbitnest::testing
