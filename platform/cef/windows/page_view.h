#pragma once

// The browser's own view. On a desktop where the engine has windows of its own, the page's window
// is shown in the view's place (see engine_windows.h) and takes its input itself; the keyboard
// goes to it while the view is the first responder. Otherwise the view shows the newest frame of
// its page (the engine's screencast, decoded), and the mouse, wheel and keys it gets go to the
// page as DevTools input events. Frames are kept only while a display wants them
// (`show_page_frames`); without one the view is an empty view, as it always was. Main thread
// only, except where noted.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/appkit/draw/canvas.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"
#include "platform/cef/app.h"
#include "platform/json/json.h"

namespace orbitnest::cef {

namespace detail {
struct BrowserState;
}

// Whether new browsers send their pages' frames: on when the toolkit has a display (a desktop
// or window images), or when a test asks. Any thread.
bool page_frames_wanted();
void show_page_frames(bool show);

class PageView : public appkit::NSView {
 public:
  static appkit::Ref<PageView> create(appkit::NSRect frame, std::weak_ptr<detail::BrowserState> state);
  static const appkit::runtime::ClassInfo& objc_class_info();
  PageView();

  // The newest frame, its number (0 before the first) and the background shown until one came.
  const std::shared_ptr<const appkit::draw::Bitmap>& frame_bitmap() const { return bitmap_; }
  uint64_t frame_number() const { return frame_number_; }
  void show_frame(std::shared_ptr<const appkit::draw::Bitmap> bitmap);
  // Shown until the page's first frame, and beside a frame of other proportions; ARGB.
  appkit::CGColor background;
  void show_background(Color argb);
  // The pointer shape the page asks for where the pointer is (a hand over links, an I-beam over
  // text); the window shows it over the view.
  const appkit::NSCursor& page_cursor() const { return page_cursor_; }
  // The page's CSS pixels per view point.
  double page_zoom() const;
  void show_page_cursor(const appkit::NSCursor& cursor);
  void reset_cursor_rects() override;

  // Shown in the place of the page's window while it cannot be (the page asks a question):
  // the window's last picture, in device pixels. None to show the window again.
  void hold_page_picture(std::shared_ptr<const appkit::draw::Bitmap> picture);
  bool holds_page_picture() const { return held_picture_ != nullptr; }

  void draw_rect(appkit::draw::Canvas& canvas, appkit::NSRect rect) const override;
  bool accepts_first_responder() const override { return true; }
  bool become_first_responder() override;
  bool resign_first_responder() override;
  bool accepts_first_mouse(const appkit::NSEvent*) const override { return true; }
  bool mouse_down_can_move_window() const override { return false; }
  void update_tracking_areas() override;
  void view_did_change_backing_properties() override;
  void view_did_unhide() override;
  void mouse_down(const appkit::NSEvent& event) override;
  void mouse_dragged(const appkit::NSEvent& event) override;
  void mouse_up(const appkit::NSEvent& event) override;
  void mouse_moved(const appkit::NSEvent& event) override;
  // The pointer coming in or going out moves it on the page too (hover, the page's cursor).
  void mouse_entered(const appkit::NSEvent& event) override;
  void mouse_exited(const appkit::NSEvent& event) override;
  void right_mouse_down(const appkit::NSEvent& event) override;
  void scroll_wheel(const appkit::NSEvent& event) override;
  void key_down(const appkit::NSEvent& event) override;

 private:
  void send_mouse(const char* type, const appkit::NSEvent& event, const char* button, int buttons);
  void draw_frame(appkit::draw::Canvas& canvas, appkit::NSRect rect) const;
  std::weak_ptr<detail::BrowserState> state_;
  std::shared_ptr<const appkit::draw::Bitmap> bitmap_;
  std::shared_ptr<const appkit::draw::Bitmap> held_picture_;
  uint64_t held_generation_ = 0;
  uint64_t frame_number_ = 0;
  appkit::NSCursor page_cursor_ = appkit::NSCursor::arrow();
};

namespace detail {
// Asks the page for its frames when they are wanted (io thread, once the page runs): with the
// engine's windows only for window pictures, or for a page whose window was not found
// (`without_window`).
void start_page_frames(const std::shared_ptr<BrowserState>& state, bool without_window = false);
// A "Page.screencastFrame" event: acknowledged, decoded and handed to the view (io thread).
void handle_page_frame(const std::shared_ptr<BrowserState>& state, const json::Value& params);
// The page's input modifiers for the toolkit's flags (Command and Control as Ctrl).
int page_modifiers(uint64_t flags);
// The toolkit's cursor for a CSS cursor value (its last keyword; an arrow for what has none).
appkit::NSCursor cursor_for_css(std::string_view css);
// The page reported the cursor under the pointer (io thread).
void handle_page_cursor(const std::shared_ptr<BrowserState>& state, const std::string& css);
// The page asks a question of its own (alert, confirm, prompt, leaving the page) until it is
// answered: the engine's window, which would show a dialog of the engine's beside the browser's
// and take the clicks meant for the browser's, is hidden meanwhile, and the page is shown as it
// was when the question came (UI thread).
void show_page_dialog(const std::shared_ptr<BrowserState>& state, bool shown);
// Before the browser puts a page's question to the person: the page stays visible to itself
// behind it, and one whose question came while it was out of sight (so no picture of it was
// taken) shows the picture taken as it loaded out of sight (unseen_page_pictures.h), or, when it
// was in sight since, is pictured now. The browser's dialog session draws windows but runs no
// engine work, so this waits here, a few seconds at most, for that picture (UI thread).
void show_page_behind_dialog(const std::shared_ptr<BrowserState>& state);
}  // namespace detail

}  // namespace orbitnest::cef
