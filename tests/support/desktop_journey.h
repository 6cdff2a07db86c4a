#pragma once

// The whole-program journeys on the desktop: the browser program on an X server of the test's
// own (with a window manager where a journey needs one), driven by real X input through xdotool
// and checked on the screen's pixels, the window tree or the page's own state.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/appkit/draw/raster.h"
#include "platform/base/result.h"
#include "platform/json/json.h"
#include "tests/support/browser_program.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace orbitnest::testing {

inline constexpr uint32_t kBlockColour = 0x1E90FF;
inline constexpr uint32_t kOtherColour = 0xFF8C00;

// A box of pixels on the screen; empty when nothing was found.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// Screencast frames are JPEG and windows blend: colours are matched loosely.
bool near_colour(uint32_t pixel, uint32_t rgb);
bool dark(uint32_t pixel);

// The box around the pixels of a width x height picture, from row `top` down, that `marked`
// picks (by x and y); empty when it picks none.
template <typename Marked>
Box box_around(int width, int height, int top, Marked marked) {
  Box box{width, height, -1, -1};
  for (int y = top < 0 ? 0 : top; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!marked(x, y))
        continue;
      box.left = box.left < x ? box.left : x;
      box.top = box.top < y ? box.top : y;
      box.right = box.right > x ? box.right : x;
      box.bottom = box.bottom > y ? box.bottom : y;
    }
  }
  return box;
}

Box find_colour(const appkit::draw::Bitmap& screen, uint32_t rgb);
// Where two pictures of the screen differ (what a menu that opened covers), from row `top` down.
Box changed_between(const appkit::draw::Bitmap& before, const appkit::draw::Bitmap& after,
                    int top = 0);

// Polls `done` every 100 ms until it holds or the (time-scaled) limit passes.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30));
// The limit for a freshly started program's first page to show: the engine's start and then the
// page's load, each of which a machine busy with other work may take a minute or more over.
inline constexpr std::chrono::seconds kFirstPageShown{120};

ScriptedResponse html(std::string body);
// A page's script that defines `report(target)`: asks the server for `target`, each report once
// the one before was answered. Fetched at once, reports race on connections of their own and a
// loaded machine may bring them to the server in another order than the page made them.
inline constexpr const char* kInOrderReports =
    "let reported = Promise.resolve();"
    "const report = (target) => reported = reported.then(() => fetch(target)).catch(() => {});";
// A page with a block of `colour` 40 points in from its top left and a field whose text it
// reports as typed (/typed?<text>); it reports when it is hidden or shown as /shown?<file>=<state>,
// every report in the order the page made it.
std::string block_page(const std::string& title, uint32_t colour);
std::size_t times_requested(const HttpTestServer& server, const std::string& path);
bool requested(const HttpTestServer& server, const std::string& path);
bool requested_target(const HttpTestServer& server, const std::string& target);
// The targets asked for so far, one per line, for a journey's failure message.
std::string requested_targets(const HttpTestServer& server);
// What the block page's field last reported it holds (after "/typed?"); empty before any report.
std::string last_typed(const HttpTestServer& server);

// The engine's targets as its DevTools port on 127.0.0.1 lists them, or why they could not be read.
Result<std::vector<json::Value>> engine_targets(std::uint16_t port);
// The engine's targets of a print dialog (its page and whatever it made, its preview among them),
// one "<type> <address>" a line; or why they could not be listed, starting "the targets could not".
std::string print_dialog_targets(std::uint16_t port);

// A window's geometry as xdotool reports it.
struct WindowGeometry {
  int x = -1, y = -1, width = -1, height = -1;
};

// The program on its own X server with a fresh profile (the dark theme).
struct DesktopJourney {
  std::optional<Xvfb> screen;
  HttpTestServer server;
  TempDir home;
  std::optional<BrowserProgram> program;
  // The engine's DevTools port of the program's run.
  std::uint16_t devtools_port = 0;
  pid_t window_manager = -1;

  DesktopJourney() = default;
  DesktopJourney(const DesktopJourney&) = delete;
  DesktopJourney& operator=(const DesktopJourney&) = delete;
  ~DesktopJourney();

  // False (with the reason) when there is no X server to run on.
  bool start(std::string& why);
  // Starts openbox on the screen and waits until it manages it; false (with the reason) when
  // openbox is missing or does not take the screen.
  bool start_window_manager(std::string& why);
  // Starts the program showing `path` of the server.
  void run_program(const std::string& path,
                   std::vector<std::pair<std::string, std::string>> environment = {},
                   std::vector<std::string> arguments = {});
  // Starts the program as the desktop opens `path` of the server with it: a fresh profile opens
  // the address as a tab in front of its new-tab page.
  void run_program_opening(const std::string& path);
  // The program started on the journey's screen with these arguments and environment.
  void start_program_with(std::vector<std::string> arguments,
                          std::vector<std::pair<std::string, std::string>> environment);
  // What `xdotool search <arguments>` prints, from a walk of the window tree that saw no window
  // vanish under it.
  std::string search(const std::string& arguments) const;
  // Any window (the browser's or the engine's) with that title.
  bool window_titled(const std::string& title) const;
  // One of the browser's own windows has that title (the engine's windows carry their pages'
  // titles too).
  bool browser_window_titled(const std::string& title) const;
  // The window that has the keyboard is (or is inside) the top-level window of that title: what
  // a person waits to see before typing into a window that just opened.
  bool keyboard_in(const std::string& title) const;
  // The title of the window that has the keyboard (or xdotool's word on it), for failure messages.
  std::string keyboard_holder() const;
  // The engine's browser process, the one the program speaks to: it names the program's profile
  // and is of no kind of child; -1 when there is none.
  pid_t engine_browser_process() const;
  // The browser's windows, by their X ids as xdotool prints them.
  std::vector<std::string> browser_windows() const;
  // The engine's window showing the page of that title, if any.
  std::string engine_window_titled(const std::string& title) const;
  WindowGeometry geometry(const std::string& window) const;
  // Moves the window to the screen's top left at that size, and waits until it has the size.
  bool place(const std::string& window, int width, int height) const;
  // The box of the page's block of that colour once it shows at least that big.
  Box block(uint32_t colour, int min_width, int min_height) const;
  // What the X CLIPBOARD selection holds, as xclip reads it.
  std::string clipboard() const;
  void run(const std::string& command) const { screen->run(command); }
  void quit();
};

// Each journey on its own X server; at its end the program quits cleanly on SIGTERM.
class DesktopJourneys : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The program on a screen with a window manager, showing `path`; false without openbox (the
  // reason is then in `skip_reason`, for the test to skip with).
  bool start_managed(const std::string& path);

  DesktopJourney journey;
  std::string skip_reason;
};

}  // namespace orbitnest::testing
