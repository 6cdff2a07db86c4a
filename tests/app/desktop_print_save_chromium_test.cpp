// Saving a page as PDF from the engine's print dialog, by keyboard alone, as a person does it on a
// desktop with a window manager: Ctrl+P, Save, and in the engine's "Save File" dialog (a window
// of its own beside the browser's) a name typed and the dialog's Save key: the page is written
// under that name, and the keyboard is back in the page once the dialog has gone.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/support/desktop_journey.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::html;
using testing::kBlockColour;
using testing::requested_target;

// The engine's file dialog, by the title it shows.
constexpr const char* kFileDialog = "Save File";

class DesktopPrintSave : public testing::DesktopJourneys {
 protected:
  bool print_dialog_shown() const {
    return testing::print_dialog_targets(port).find("page chrome://print/") != std::string::npos;
  }
  // The dialog has its destination and shows its preview, a document of its own: keys typed
  // into it before it is ready are not its.
  bool preview_shown() const {
    return testing::print_dialog_targets(port).find(".pdf") != std::string::npos;
  }

  bool file_dialog_shown() const { return journey.window_titled(kFileDialog); }

  std::uint16_t port = 0;
};

bool is_pdf(const fs::path& file) {
  return testing::read_file(file).starts_with("%PDF-");
}

// A point of `window` below its toolbars that `dialog` does not cover: beside the dialog, else
// under it; none when the dialog covers all of it.
std::optional<std::pair<int, int>> beside(const testing::WindowGeometry& window,
                                          const testing::WindowGeometry& dialog) {
  const int middle = window.y + window.height / 2;
  if (dialog.x - window.x >= 12)
    return std::pair{(window.x + dialog.x) / 2, middle};
  const int right = window.x + window.width, dialog_right = dialog.x + dialog.width;
  if (right - dialog_right >= 12)
    return std::pair{(right + dialog_right) / 2, middle};
  const int bottom = window.y + window.height, dialog_bottom = dialog.y + dialog.height;
  if (bottom - dialog_bottom >= 12)
    return std::pair{window.x + window.width / 2, (bottom + dialog_bottom) / 2};
  return std::nullopt;
}

TEST_F(DesktopPrintSave, SaveAsPdfTakesTheFileNameTypedIntoTheEngineFileDialog) {
  std::string why;
  if (!journey.start_window_manager(why))
    GTEST_SKIP() << why;
  // No printer answers: the dialog's one destination is saving as PDF.
  testing::TempDir no_printers;
  testing::TempDir saved;
  const fs::path chosen = saved.path() / "lunar-report.pdf";
  journey.server.on(
      "/printed.html",
      html(testing::block_page("Printed Page", kBlockColour) +
           "<p style='position:absolute;left:40px;top:260px'>Lunar orbit report</p>"));
  port = testing::free_loopback_port();
  journey.run_program("/printed.html",
                      {{"ORBITNEST_CDP_PORT", std::to_string(port)},
                       {"CUPS_SERVER", (no_printers.path() / "cups.sock").string()}});
  ASSERT_TRUE(
      eventually([&] { return journey.window_titled("Printed Page"); }, testing::kFirstPageShown));
  const testing::Box block = journey.block(kBlockColour, 190, 110);
  ASSERT_FALSE(block.empty());
  journey.run(
      fmt::format("xdotool mousemove --sync {} {} click 1", block.left + 20, block.top + 170));
  journey.run("xdotool type --delay 40 ab");
  ASSERT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?ab"); }));

  journey.run("xdotool key --delay 40 ctrl+p");
  ASSERT_TRUE(eventually([&] { return print_dialog_shown(); }))
      << "no print dialog; the keyboard is on: " << journey.keyboard_holder();
  // Return is the dialog's Save once it has its destination and its preview, and the person has
  // chosen something in it: Tab away from Save and back; Save opens the engine's file dialog.
  // The keys go once it shows its preview and the person has looked at it (keys typed in the
  // dialog's first moment are not its: the first Tab lost, Return would be Cancel's), and again
  // only when the file dialog has had time to come: a loaded machine's file dialog can take
  // seconds, and Return typed into it as it comes would save under the name it offers and close
  // it. A dialog closed all the same is asked for again.
  ASSERT_TRUE(eventually([&] { return preview_shown(); }, testing::kFirstPageShown))
      << "the print dialog shows no preview:\n" << testing::print_dialog_targets(port);
  ASSERT_TRUE(eventually(
      [&] {
        if (file_dialog_shown())
          return true;
        if (!print_dialog_shown()) {
          journey.run("xdotool key --delay 40 ctrl+p");
          if (!eventually([&] { return preview_shown(); }, testing::kFirstPageShown))
            return false;
        }
        std::this_thread::sleep_for(testing::scaled(1s));
        journey.run("xdotool key --delay 100 Tab shift+Tab Return");
        return eventually([&] { return file_dialog_shown(); }, 15s);
      },
      90s))
      << "no file dialog; the keyboard is on: " << journey.keyboard_holder()
      << "; the print dialog's targets:\n" << testing::print_dialog_targets(port);

  // The file dialog has the keyboard, and keeps it: a name typed there is the file's.
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in(kFileDialog); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  // A click back on the page while the dialog is up leaves the dialog above it, with the
  // keyboard: the page answers nothing until the dialog has gone.
  const std::vector<std::string> windows = journey.browser_windows();
  ASSERT_EQ(windows.size(), 1u);
  const std::string dialog = journey.search(fmt::format("--name '^{}$'", kFileDialog));
  const auto click = beside(journey.geometry(windows.front()),
                            journey.geometry(dialog.substr(0, dialog.find('\n'))));
  ASSERT_TRUE(click) << "the file dialog covers the whole browser window";
  journey.run(fmt::format("xdotool mousemove --sync {} {} click 1", click->first, click->second));
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in(kFileDialog); }))
      << "a click on the page took the keyboard to: " << journey.keyboard_holder();
  journey.run("xdotool key --delay 40 ctrl+a");
  journey.run(fmt::format("xdotool type --delay 40 '{}'", chosen.string()));
  ASSERT_TRUE(journey.keyboard_in(kFileDialog))
      << "the keyboard is on: " << journey.keyboard_holder();
  // The dialog's own key for its Save button (its Return acts on a focused button only).
  journey.run("xdotool key --delay 40 alt+s");
  EXPECT_TRUE(eventually([&] { return fs::exists(chosen) && is_pdf(chosen); }, 60s))
      << "nothing saved as " << chosen << "; the keyboard is on: " << journey.keyboard_holder();
  EXPECT_TRUE(eventually([&] { return !file_dialog_shown(); }));
  // The print dialog goes too, once its file is written; until then it is what has the
  // keyboard in the page's window, which carries the page's title all along.
  EXPECT_TRUE(eventually([&] { return !print_dialog_shown(); }))
      << "the print dialog stayed after the file was saved";

  // The keyboard is back in the page, in its field.
  EXPECT_TRUE(eventually([&] { return journey.keyboard_in("Printed Page"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
  journey.run("xdotool type --delay 40 cd");
  EXPECT_TRUE(eventually([&] { return requested_target(journey.server, "/typed?abcd"); }))
      << "the keyboard is on: " << journey.keyboard_holder();
}

}  // namespace
}  // namespace orbitnest
