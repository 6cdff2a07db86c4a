/*
 * Once per frame this code records the visible windows as display lists, hands the lists that
 * changed to the presenters, and passes the presenters' waiting input to the toolkit.
 * `display_frame` drives it: input first, then `display_pass`, which compares a fresh list with
 * the one kept in `last_`. Both `last_` and `numbers_` are keyed by window address, and an address
 * can outlive its window, so the window number tells a reused one apart. Environment variables
 * choose the presenters when the shared display is first used.
 */
#include "platform/appkit/draw/display.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/appkit/application.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/draw/modal_sessions.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/draw/x11/x11_display.h"

namespace orbitnest::appkit::draw {

Display& Display::shared() {
  // Made with `new` and never deleted, so no destructor runs on it at process exit. The
  // initialiser works on `d` because calling `shared()` again before it returns would re-enter the
  // static's own initialisation.
  static Display* display = [] {
    auto* d = new Display();
    for (auto& presenter : presenters_from_environment()) d->add_presenter(std::move(presenter));
    // A person sits at a desktop: sessions nobody scripted ask them.
    if (d->has_presenters() && std::getenv("DISPLAY") != nullptr) answer_modal_sessions_on_display(*d);
    return d;
  }();
  return *display;
}

void Display::add_presenter(std::shared_ptr<WindowPresenter> presenter) {
  if (!presenter) return;
  presenters_.push_back(std::move(presenter));
  // A new presenter has seen nothing yet.
  last_.clear();
}

// Matches by address and drops only the display's share; a caller still using the presenter must
// hold its own.
void Display::remove_presenter(const WindowPresenter* presenter) {
  std::erase_if(presenters_, [&](const auto& p) { return p.get() == presenter; });
}

std::size_t Display::display_pass() {
  NSApplication& app = NSApplication::shared();
  std::set<const NSWindow*> shown;
  std::size_t presented = 0;
  // Back to front, so presenters that stack windows see them in order.
  const std::vector<NSWindow*> order(app.ordered_windows().rbegin(), app.ordered_windows().rend());
  // The loop walks a copy, so presenting may reorder the application's windows without breaking
  // the iteration. The copy holds bare pointers, so a window must not be destroyed before its turn
  // has passed.
  for (NSWindow* window : order) {
    if (!window->is_visible()) continue;
    shown.insert(window);
    DisplayList list = record_window(*window, raster_text_measurer());
    auto it = last_.find(window);
    if (it != last_.end() && numbers_[window] != window->window_number()) {
      // A window went away and a new one took its memory before a pass saw it go: what was
      // shown for the old one (an X window made for a menu, say) goes with it.
      for (auto& presenter : presenters_) presenter->window_gone(window);
      last_.erase(it);
      it = last_.end();
    }
    // Written even when nothing is presented, so the next pass has a number to compare if the
    // address is reused.
    numbers_[window] = window->window_number();
    const bool changed = it == last_.end() || !(it->second == list);
    if (!changed && !window->needs_display) continue;
    // Cleared before presenting, so a mark set while a presenter works survives for `wants_frame`
    // and the next pass.
    window->needs_display = false;
    for (auto& presenter : presenters_) presenter->present(*window, list);
    // Moved only after the presenters are done, since they read `list` by reference.
    last_[window] = std::move(list);
    ++presented;
  }
  // Counts passes, not windows: a pass that presents three windows returns 3 and adds 1 here.
  if (presented > 0) ++frames_presented_;
  // What is left in `last_` but was not shown has been hidden or destroyed, so its pointer serves
  // as a key and is not dereferenced. With its entry gone, a window shown again counts as changed
  // even if its list is the same.
  for (auto it = last_.begin(); it != last_.end();) {
    if (shown.contains(it->first)) {
      ++it;
      continue;
    }
    for (auto& presenter : presenters_) presenter->window_gone(it->first);
    numbers_.erase(it->first);
    it = last_.erase(it);
  }
  return presented;
}

// The result points into `last_`: a later pass may overwrite the list, and it dangles once the
// window's entry is erased or a presenter is added.
const DisplayList* Display::last_list(const NSWindow* window) const {
  auto it = last_.find(window);
  return it == last_.end() ? nullptr : &it->second;
}

PngDirectoryPresenter::PngDirectoryPresenter(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path PngDirectoryPresenter::file_for(const NSWindow* window) const {
  auto it = numbers_.find(window);
  if (it == numbers_.end()) return {};
  return directory_ / fmt::format("window-{}.png", it->second);
}

void PngDirectoryPresenter::present(NSWindow& window, const DisplayList& list) {
  // The number must exist before `file_for` is asked, or the path would be empty. It stays the
  // same while the window is shown, so each frame replaces the same file.
  if (!numbers_.contains(&window)) numbers_[&window] = next_number_++;
  const double scale = window.backing_scale_factor();
  auto written = write_png_file(rasterize(list, window.frame().size(), scale), file_for(&window));
  if (!written) std::fprintf(stderr, "orbitnest: window image not written: %s\n", written.error().to_string().c_str());
}

void PngDirectoryPresenter::window_gone(const NSWindow* window) {
  // Numbers are not reused: if windows 1 and 2 were shown and the first goes and comes back, it
  // writes window-3.png, and window-1.png stays on disk.
  numbers_.erase(window);
}

namespace {
// Atomic because frames are counted from any thread; relaxed order is enough as the count
// publishes no other data.
std::atomic<std::uint64_t> g_page_frames_received{0};
}

void count_page_frame_received() {
  g_page_frames_received.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t page_frames_received() {
  return g_page_frames_received.load(std::memory_order_relaxed);
}

// Applies the same tests as `presenters_from_environment` without connecting or making a folder,
// so true does not promise that a presenter will exist. Only the exact value "1" turns the desktop
// off; "0" or an empty value does not.
bool display_wanted() {
  const char* headless = std::getenv(kHeadlessVariable);
  const char* x_display = std::getenv("DISPLAY");
  const char* png_dir = std::getenv(kWindowPngDirVariable);
  const bool desktop = (headless == nullptr || std::string_view(headless) != "1") && x_display != nullptr && *x_display;
  return desktop || (png_dir != nullptr && *png_dir);
}

bool window_pictures_wanted() {
  const char* png_dir = std::getenv(kWindowPngDirVariable);
  return png_dir != nullptr && *png_dir;
}

// The two presenters are independent: both, one or none may result, and a failure is logged and
// skipped.
std::vector<std::shared_ptr<WindowPresenter>> presenters_from_environment() {
  std::vector<std::shared_ptr<WindowPresenter>> out;
  const char* headless = std::getenv(kHeadlessVariable);
  const char* x_display = std::getenv("DISPLAY");
  if ((headless == nullptr || std::string_view(headless) != "1") && x_display != nullptr && *x_display != '\0') {
    auto connected = x11::X11Display::connect();
    if (connected) {
      out.push_back(*connected);
    } else {
      std::fprintf(stderr, "orbitnest: %s; running without windows on screen\n", connected.error().to_string().c_str());
    }
  }
  if (const char* dir = std::getenv(kWindowPngDirVariable); dir != nullptr && *dir != '\0') {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (ec) {
      std::fprintf(stderr, "orbitnest: %s=%s cannot be made: %s\n", kWindowPngDirVariable, dir, ec.message().c_str());
    } else {
      out.push_back(std::make_shared<PngDirectoryPresenter>(dir));
    }
  }
  return out;
}

bool Display::pump_input() {
  bool lost = false;
  // Iterates over a copy because `remove_presenter` erases from `presenters_` inside the loop; the
  // copy also keeps the lost presenter alive meanwhile. The loop goes on after a loss, so the
  // others still get their input.
  for (auto presenter : std::vector(presenters_)) {
    if (presenter->pump_input()) continue;
    std::fprintf(stderr, "orbitnest: the display went away; quitting\n");
    remove_presenter(presenter.get());
    lost = true;
  }
  return !lost;
}

std::vector<int> Display::input_descriptors() const {
  std::vector<int> out;
  for (const auto& presenter : presenters_) {
    if (const int fd = presenter->input_descriptor(); fd >= 0) out.push_back(fd);
  }
  return out;
}

bool Display::wants_frame() {
  for (NSWindow* window : NSApplication::shared().ordered_windows()) {
    if (window->is_visible() && window->needs_display) return true;
  }
  bool wanted = false;
  // `|=` does not short-circuit, so every presenter is asked even after one has said yes.
  for (const auto& presenter : presenters_) wanted |= presenter->wants_frame();
  return wanted;
}

std::optional<std::chrono::steady_clock::time_point> Display::next_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> earliest;
  for (const auto& presenter : presenters_) {
    const auto deadline = presenter->next_deadline();
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  return earliest;
}

KeyboardActivity Display::keyboard_activity() {
  KeyboardActivity all;
  for (const auto& presenter : presenters_) {
    KeyboardActivity one = presenter->keyboard_activity();
    if (one.last_press && (!all.last_press || *one.last_press > *all.last_press)) all.last_press = one.last_press;
    // Codes are appended without removing duplicates, so a key reported by two presenters appears
    // twice.
    all.held_key_codes.insert(all.held_key_codes.end(), one.held_key_codes.begin(), one.held_key_codes.end());
  }
  return all;
}

void take_display_input() {
  // The lost presenter is already removed by now, so the same loss does not ask to quit again on
  // the next frame.
  if (!Display::shared().pump_input()) NSApplication::shared().send_action("terminate:", nullptr, nullptr);
}

bool display_frame() {
  Display& display = Display::shared();
  if (!display.has_presenters()) return false;
  // Input comes before the pass so that what it changes is shown in this same frame. It may also
  // drop the last presenter, which is why the return value asks again.
  take_display_input();
  display.display_pass();
  return display.has_presenters();
}

Result<void> write_window_png(const NSWindow& window, const std::filesystem::path& path, double scale) {
  if (scale <= 0) scale = window.backing_scale_factor();
  return write_png_file(render_window(window, scale), path);
}

}  // namespace orbitnest::appkit::draw
