#pragma once

// The display pass: once per frame, every visible window is recorded into a display list; a window
// whose list differs from its last frame's, or one a view marked for display, is handed to the
// presenters (an X11 window, PNG files). Nothing is drawn from an event handler or a timer: they
// change state or mark views, and the next pass shows it. Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/appkit/draw/display_list.h"
#include "platform/appkit/window.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw {

// What the person's keyboard is doing on the whole display, whichever window has it (another
// program's too): when a key was last pressed, and the keys held down now (the toolkit's key
// codes). Nothing is known of a display that cannot tell.
struct KeyboardActivity {
  std::optional<std::chrono::steady_clock::time_point> last_press;
  std::vector<uint16_t> held_key_codes;
};

class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  // The window's drawing for this frame; `list` is in the window's top-left point coordinates.
  virtual void present(NSWindow& window, const DisplayList& list) = 0;
  // The window was ordered out or went away; `window` may already be destroyed.
  virtual void window_gone(const NSWindow* window) { (void)window; }
  // Hands the input waiting for this presenter's windows to the toolkit; false once its
  // display is gone for good.
  virtual bool pump_input() { return true; }
  // A descriptor that becomes readable when input waits, so the loop can take it at once
  // rather than at the next frame; -1 when there is none.
  virtual int input_descriptor() const { return -1; }
  // Whether the loop must come back soon though no new input may arrive: input already read off
  // the connection (which its descriptor no longer tells), or a gesture or a search that ends by
  // time, which the next frame's input taking ends.
  virtual bool wants_frame() { return false; }
  // When the input taking has something to do though no event may come (a keyboard held back
  // for a window that has not taken it yet is let go); none when only events bring work.
  virtual std::optional<std::chrono::steady_clock::time_point> next_deadline() const { return std::nullopt; }
  // The keyboard's activity on this presenter's display (see `KeyboardActivity`).
  virtual KeyboardActivity keyboard_activity() { return {}; }
};

class Display {
 public:
  // The process's display, with the presenters the environment asks for (see
  // `presenters_from_environment`) added on first use.
  static Display& shared();

  void add_presenter(std::shared_ptr<WindowPresenter> presenter);
  void remove_presenter(const WindowPresenter* presenter);
  bool has_presenters() const { return !presenters_.empty(); }

  // One display pass; gives how many windows were presented.
  std::size_t display_pass();
  // Every presenter's input (see `WindowPresenter::pump_input`); false when a display was lost.
  bool pump_input();
  // The presenters' input descriptors (see `WindowPresenter::input_descriptor`).
  std::vector<int> input_descriptors() const;
  // Whether another frame is due without new work: a visible window asked to be drawn again
  // during the last pass, or a presenter wants one (see `WindowPresenter::wants_frame`).
  bool wants_frame();
  // The earliest of the presenters' deadlines (see `WindowPresenter::next_deadline`).
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const;
  // The keyboard's activity over every presenter: the latest press and every key held.
  KeyboardActivity keyboard_activity();
  // Passes that presented at least one window, since the display was made.
  std::uint64_t frames_presented() const { return frames_presented_; }
  // The list the last pass recorded for the window; none before its first pass.
  const DisplayList* last_list(const NSWindow* window) const;

 private:
  std::vector<std::shared_ptr<WindowPresenter>> presenters_;
  std::map<const NSWindow*, DisplayList> last_;
  // The window number each entry of `last_` was recorded for.
  std::map<const NSWindow*, std::uint64_t> numbers_;
  std::uint64_t frames_presented_ = 0;
};

// Writes each presented window to `<dir>/window-<n>.png` (n counts windows in the order they were
// first shown), at the screen's scale, replacing the file each frame.
class PngDirectoryPresenter : public WindowPresenter {
 public:
  explicit PngDirectoryPresenter(std::filesystem::path directory);
  void present(NSWindow& window, const DisplayList& list) override;
  void window_gone(const NSWindow* window) override;
  // The file a window is written to; empty before its first frame.
  std::filesystem::path file_for(const NSWindow* window) const;

 private:
  std::filesystem::path directory_;
  std::map<const NSWindow*, std::size_t> numbers_;
  std::size_t next_number_ = 1;
};

// The X server of $DISPLAY gets a window for every toolkit window, unless this is set to "1".
inline constexpr const char* kHeadlessVariable = "ORBITNEST_HEADLESS";
// Device pixels per point on the X server's screen (a number from 1 to 4, "2" on a high-density
// screen); 1 when unset.
inline constexpr const char* kScaleVariable = "ORBITNEST_SCALE";
// Set to "1", the frame clock writes a line "orbitnest: frames shown <n>, page frames received
// <m>" (running counts) to standard output about once a second, for measuring frame rates from
// outside.
inline constexpr const char* kFrameStatsVariable = "ORBITNEST_FRAME_STATS";
// Counts a page frame that came from the engine, shown or not (any thread); and the count.
void count_page_frame_received();
std::uint64_t page_frames_received();

// The environment variable naming a folder that gets a PNG file of every window on every frame.
inline constexpr const char* kWindowPngDirVariable = "ORBITNEST_WINDOW_PNG_DIR";
std::vector<std::shared_ptr<WindowPresenter>> presenters_from_environment();
// The environment asks for a display (an X server, or window images); any thread.
bool display_wanted();
// The environment asks for window images; any thread.
bool window_pictures_wanted();

// One frame of the process's display: the input waiting, then a display pass over every window.
// A presenter whose display went away (the X server quit) is dropped with a log line, and the
// application is asked to quit as a quit command would, so the session is saved. False when the
// toolkit has no display (no presenters), so nobody needs to call again.
bool display_frame();
// The input part of a frame alone: input waiting is handed to the toolkit now, and a display
// that went away is dropped as above.
void take_display_input();

// Writes one window's current drawing to a PNG file now, at the scale (0: the screen's).
Result<void> write_window_png(const NSWindow& window, const std::filesystem::path& path, double scale = 0);

}  // namespace orbitnest::appkit::draw
