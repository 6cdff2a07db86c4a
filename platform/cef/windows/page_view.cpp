#include "platform/cef/windows/page_view.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/draw/jpeg.h"
#include "platform/appkit/event.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/bytes.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
#include "platform/cef/targets/print_dialog.h"
#include "platform/cef/windows/unseen_page_pictures.h"

namespace orbitnest::cef {

using namespace appkit;

namespace {

// How long a page's question waits for the page's picture to show behind it: past that, the
// question comes over the page's background.
constexpr std::chrono::seconds kPageBehindDialogWait{5};
// What the engine scrolls a page (in its CSS pixels, whatever its zoom) for one notch of a wheel
// turned over its own window.
constexpr double kPixelsPerWheelNotch = 120;

// The pages whose picture is being taken from their frames for their question, by page id, with
// the picture once it came.
struct DialogPictures {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<int, std::shared_ptr<const draw::Bitmap>> taking;
};

DialogPictures& dialog_pictures() {
  static auto* pictures = new DialogPictures;
  return *pictures;
}

std::atomic<int> g_show_frames{-1};  // -1: as the environment says

// The page's CSS pixels per view point: the zoom the page is shown at.
double page_scale(const detail::BrowserState& state) {
  std::lock_guard lock(state.mutex);
  return std::pow(1.2, state.zoom_level);
}

struct PageKey {
  const char* key;
  const char* code;
  int windows_code;
  const char* text;
};

// The keys that are no text, by the toolkit's key code.
std::optional<PageKey> page_key(uint16_t key_code) {
  switch (key_code) {
    case NSKeyCode::return_key:
    case NSKeyCode::keypad_enter:
      return PageKey{"Enter", "Enter", 13, "\r"};
    case NSKeyCode::tab:
      return PageKey{"Tab", "Tab", 9, nullptr};
    case NSKeyCode::delete_key:
      return PageKey{"Backspace", "Backspace", 8, nullptr};
    case NSKeyCode::escape:
      return PageKey{"Escape", "Escape", 27, nullptr};
    case NSKeyCode::left_arrow:
      return PageKey{"ArrowLeft", "ArrowLeft", 37, nullptr};
    case NSKeyCode::up_arrow:
      return PageKey{"ArrowUp", "ArrowUp", 38, nullptr};
    case NSKeyCode::right_arrow:
      return PageKey{"ArrowRight", "ArrowRight", 39, nullptr};
    case NSKeyCode::down_arrow:
      return PageKey{"ArrowDown", "ArrowDown", 40, nullptr};
    case 117:
      return PageKey{"Delete", "Delete", 46, nullptr};
    case 115:
      return PageKey{"Home", "Home", 36, nullptr};
    case 119:
      return PageKey{"End", "End", 35, nullptr};
    case 116:
      return PageKey{"PageUp", "PageUp", 33, nullptr};
    case 121:
      return PageKey{"PageDown", "PageDown", 34, nullptr};
    default:
      return std::nullopt;
  }
}

}  // namespace

bool page_frames_wanted() {
  const int shown = g_show_frames.load();
  if (shown >= 0) return shown == 1;
  return draw::display_wanted();
}

void show_page_frames(bool show) {
  g_show_frames = show ? 1 : 0;
}

const runtime::ClassInfo& PageView::objc_class_info() {
  static const runtime::ClassInfo& cls = runtime::ensure_class(
      {"orbitnest::cef::PageView0.1.0",
       "NSView",
       {},
       {"drawRect:", "resetCursorRects", "acceptsFirstResponder", "becomeFirstResponder", "resignFirstResponder",
        "acceptsFirstMouse:", "mouseDownCanMoveWindow", "updateTrackingAreas", "mouseDown:", "mouseDragged:",
        "mouseUp:", "mouseMoved:", "mouseEntered:", "mouseExited:", "rightMouseDown:", "scrollWheel:", "keyDown:"},
       0});
  return cls;
}

PageView::PageView() {
  set_objc_class(objc_class_info());
}

Ref<PageView> PageView::create(NSRect frame, std::weak_ptr<detail::BrowserState> state) {
  auto view = std::make_shared<PageView>();
  view->set_frame(frame);
  view->state_ = std::move(state);
  view->background = CGColor{1, 1, 1, 1};
  if (auto s = view->state_.lock(); s && s->background_color != 0)
    view->show_background(s->background_color);
  view->update_tracking_areas();
  return view;
}

void PageView::show_background(Color c) {
  const CGColor shown{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                      ((c >> 24) & 0xFF) / 255.0};
  if (shown == background)
    return;
  background = shown;
  set_needs_display();
}

void PageView::show_frame(std::shared_ptr<const draw::Bitmap> bitmap) {
  bitmap_ = std::move(bitmap);
  ++frame_number_;
  set_needs_display();
}

double PageView::page_zoom() const {
  auto state = state_.lock();
  return state ? page_scale(*state) : 1;
}

void PageView::show_page_cursor(const NSCursor& cursor) {
  if (cursor == page_cursor_) return;
  page_cursor_ = cursor;
  // The window rebuilds its cursor rectangles when it is next shown, and shows this one.
  if (window() != nullptr) window()->invalidate_cursor_rects();
  set_needs_display();
}

void PageView::reset_cursor_rects() {
  add_cursor_rect(bounds(), page_cursor_);
}

bool PageView::become_first_responder() {
  if (auto state = state_.lock())
    detail::focus_page_window(*state, true);
  return true;
}

bool PageView::resign_first_responder() {
  if (auto state = state_.lock())
    detail::focus_page_window(*state, false);
  return true;
}

void PageView::view_did_unhide() {
  // A tab switch makes the page's view visible: the engine is asked for the page as soon as the
  // switch is done, not at the window's next drawing after it. Whoever made the view visible may
  // not yet have hidden the page it replaces, so the asking waits for the end of their work.
  detail::on_ui([weak = state_] {
    if (auto state = weak.lock())
      detail::show_in_window_if_in_sight(state);
  });
}

void PageView::hold_page_picture(std::shared_ptr<const draw::Bitmap> picture) {
  held_picture_ = std::move(picture);
  ++held_generation_;
  set_needs_display();
}

void PageView::draw_rect(draw::Canvas& canvas, NSRect rect) const {
  canvas.fill_rect(rect, 0, background);
  draw_frame(canvas, rect);
  auto state = state_.lock();
  if (!state || !state->window || state->is_closed()) return;
  if (state->dialog_shown) {
    // A tab of a shared window brought to front with its question open: the window shows it,
    // so that the page is in sight to itself behind the question.
    if (state->window->shown.lock() != state) detail::show_in_window(state);
    if (held_picture_) {
      // The window's picture is the view's size: it stands where the window stood, as a frame
      // does.
      const NSRect shown = rect;
      canvas.save();
      canvas.clip(rect, 0);
      canvas.image(shown, {.bitmap = held_picture_, .generation = held_generation_});
      canvas.restore();
    }
    return;
  }
  if (state->window->shown.lock() != state) {
    // The window shows another page of it now; this one asks for it back. Shown in this same
    // drawing, the window stays where it is through the switch: out of sight for one drawing, it
    // would show the view's background and then its own, and be told it is hidden.
    detail::show_in_window(state);
    if (state->window->shown.lock() != state) return;
  }
  detail::forget_unseen_picture(*state);
  canvas.embedded_window(rect, state->window->handle);
}

void PageView::draw_frame(draw::Canvas& canvas, NSRect rect) const {
  if (!bitmap_) return;
  // The frame is the page's whole viewport, at the engine's density (one pixel per page pixel at
  // most, whatever the screen's), so a frame of the view's proportions fills the view. One of
  // other proportions (the view was just resized) is shown from the top left, not stretched.
  const double scale = window() != nullptr ? window()->backing_scale_factor() : 1;
  NSRect shown{rect.x, rect.y, bitmap_->width / scale, bitmap_->height / scale};
  if (bitmap_->width > 0 && bitmap_->height > 0 && rect.width > 0 && rect.height > 0) {
    const double proportions = (static_cast<double>(bitmap_->width) / bitmap_->height) / (rect.width / rect.height);
    if (std::abs(proportions - 1) < 0.01) shown = rect;
  }
  canvas.save();
  canvas.clip(rect, 0);
  canvas.image(shown, {.bitmap = bitmap_, .generation = frame_number_});
  canvas.restore();
}

void PageView::view_did_change_backing_properties() {
  // The page in the engine's window follows the screen's scale; frames come at the new scale
  // with the next one the engine sends.
  if (auto state = state_.lock(); state && window() != nullptr)
    detail::follow_screen_scale(state, window()->backing_scale_factor());
}

void PageView::update_tracking_areas() {
  NSView::update_tracking_areas();
  while (!tracking_areas().empty()) remove_tracking_area(tracking_areas().back().get());
  add_tracking_area(NSTrackingArea::create(
      {}, NSTrackingMouseMoved | NSTrackingMouseEnteredAndExited | NSTrackingActiveInKeyWindow | NSTrackingInVisibleRect,
      std::static_pointer_cast<NSResponder>(shared_from_this())));
}

void PageView::send_mouse(const char* type, const NSEvent& event, const char* button, int buttons) {
  auto state = state_.lock();
  if (!state) return;
  const NSPoint local = convert_point_from_view(event.location_in_window, nullptr);
  const double y_down = is_flipped() ? local.y : bounds().height - local.y;
  const double zoom = page_scale(*state);
  json::Value params = {{"type", type},
                        {"x", local.x / zoom},
                        {"y", y_down / zoom},
                        {"modifiers", detail::page_modifiers(event.modifier_flags)},
                        {"button", button},
                        {"buttons", buttons},
                        {"clickCount", std::max<int64_t>(event.click_count, 0)}};
  if (std::string_view(type) == "mouseWheel") {
    // A notch of a wheel (one line) scrolls as far as the same notch turned over the engine's own
    // window does, at any zoom: the notches that come this way (one turned with Ctrl stamped on
    // it just after a zoom key) are no shorter than the rest. AppKit's y grows upwards, the
    // page's downwards.
    const double per = event.has_precise_scrolling_deltas ? 1 : kPixelsPerWheelNotch;
    params["deltaX"] = -event.scrolling_delta_x * per;
    params["deltaY"] = -event.scrolling_delta_y * per;
  }
  detail::send_to_page(state, "Input.dispatchMouseEvent", std::move(params));
}

void PageView::mouse_down(const NSEvent& event) {
  send_mouse("mousePressed", event, "left", 1);
}

void PageView::mouse_dragged(const NSEvent& event) {
  send_mouse("mouseMoved", event, "left", 1);
}

void PageView::mouse_up(const NSEvent& event) {
  send_mouse("mouseReleased", event, "left", 0);
}

void PageView::mouse_moved(const NSEvent& event) {
  send_mouse("mouseMoved", event, "none", 0);
}

void PageView::mouse_entered(const NSEvent& event) {
  send_mouse("mouseMoved", event, "none", 0);
}

void PageView::mouse_exited(const NSEvent& event) {
  send_mouse("mouseMoved", event, "none", 0);
}

void PageView::right_mouse_down(const NSEvent& event) {
  send_mouse("mousePressed", event, "right", 2);
  send_mouse("mouseReleased", event, "right", 0);
}

void PageView::scroll_wheel(const NSEvent& event) {
  send_mouse("mouseWheel", event, "none", 0);
}

void PageView::key_down(const NSEvent& event) {
  auto state = state_.lock();
  if (!state) return;
  auto send = [&](json::Value params) { detail::send_key_to_page(state, std::move(params)); };
  const int modifiers = detail::page_modifiers(event.modifier_flags);
  if (auto key = page_key(event.key_code)) {
    json::Value down = {{"type", key->text != nullptr ? "keyDown" : "rawKeyDown"},
                        {"key", key->key},
                        {"code", key->code},
                        {"windowsVirtualKeyCode", key->windows_code},
                        {"modifiers", modifiers}};
    if (key->text != nullptr) down["text"] = key->text;
    send(std::move(down));
    send({{"type", "keyUp"}, {"key", key->key}, {"code", key->code},
          {"windowsVirtualKeyCode", key->windows_code}, {"modifiers", modifiers}});
    return;
  }
  if (event.characters.empty()) return;
  // Text goes to the page as typed (in the desktop's keyboard layout, any script).
  send({{"type", "keyDown"}, {"key", event.characters}, {"text", event.characters},
        {"unmodifiedText", event.characters_ignoring_modifiers}, {"modifiers", modifiers}});
  send({{"type", "keyUp"}, {"key", event.characters}, {"modifiers", modifiers}});
}

namespace detail {

int page_modifiers(uint64_t flags) {
  int out = 0;
  if (flags & NSEventModifierFlagOption) out |= 1;
  if (flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) out |= 2;
  if (flags & NSEventModifierFlagShift) out |= 8;
  return out;
}

NSCursor cursor_for_css(std::string_view css) {
  // A list such as "url(hand.png) 4 4, pointer" falls back to its last keyword.
  if (auto comma = css.rfind(','); comma != std::string_view::npos) css = css.substr(comma + 1);
  while (!css.empty() && css.front() == ' ') css.remove_prefix(1);
  while (!css.empty() && css.back() == ' ') css.remove_suffix(1);
  static const std::pair<std::string_view, NSCursor> cursors[] = {
      {"pointer", NSCursor::pointing_hand()},
      {"text", NSCursor::i_beam()},
      {"vertical-text", NSCursor::i_beam()},
      {"crosshair", NSCursor::crosshair()},
      {"move", NSCursor::open_hand()},
      {"grab", NSCursor::open_hand()},
      {"grabbing", NSCursor::closed_hand()},
      {"not-allowed", NSCursor::operation_not_allowed()},
      {"no-drop", NSCursor::operation_not_allowed()},
      {"col-resize", NSCursor::column_resize()},
      {"ew-resize", NSCursor::resize_left_right()},
      {"e-resize", NSCursor::resize_left_right()},
      {"w-resize", NSCursor::resize_left_right()},
      {"row-resize", NSCursor::resize_up_down()},
      {"ns-resize", NSCursor::resize_up_down()},
      {"n-resize", NSCursor::resize_up_down()},
      {"s-resize", NSCursor::resize_up_down()},
  };
  for (const auto& [name, cursor] : cursors) {
    if (css == name) return cursor;
  }
  return NSCursor::arrow();
}

void show_page_dialog(const std::shared_ptr<BrowserState>& state, bool shown) {
  if (state->dialog_shown == shown) return;
  auto* view = dynamic_cast<PageView*>(state->view.get());
  auto* host = draw::embedded_window_host();
  if (view != nullptr) {
    // Taken at once, before the engine draws its own dialog and shade over the page.
    std::shared_ptr<const draw::Bitmap> picture;
    if (shown && host != nullptr && state->window && state->window->shown.lock() == state)
      picture = host->picture_of(state->window->handle);
    view->hold_page_picture(std::move(picture));
  }
  state->dialog_shown = shown;
  // Its window comes back into sight, or is told at its view's next drawing that it is not.
  if (!shown && host != nullptr && state->window) host->hold_in_sight(state->window->handle, false);
  if (state->view) state->view->set_needs_display();
}

void show_page_behind_dialog(const std::shared_ptr<BrowserState>& state) {
  auto* host = draw::embedded_window_host();
  if (!state->dialog_shown || state->is_closed() || host == nullptr || !state->window) return;
  host->hold_in_sight(state->window->handle, true);
  auto* view = dynamic_cast<PageView*>(state->view.get());
  if (view == nullptr) return;
  // A page that loaded out of sight and was never drawn since has no picture in the engine to
  // send: the one taken as it loaded is the page as it is.
  if (auto unseen = unseen_picture_of(*state)) {
    view->hold_page_picture(std::move(unseen));
    return;
  }
  auto pipe = connection();
  if (!pipe) return;
  // The engine takes no picture of a page whose question is open (its script waits for the
  // answer), but its compositor draws the page once it hears it is in sight: the first frame it
  // sends is the picture. It is the page alone, always: the picture of its window taken as the
  // question opened shows the shade the engine draws over the page for its own question, when
  // the engine drew that before the browser heard of the question (a loaded machine tells it
  // late). That one stays only when no frame comes.
  DialogPictures& wanted = dialog_pictures();
  {
    std::lock_guard lock(wanted.mutex);
    wanted.taking[state->id] = nullptr;
  }
  pipe->send("Page.startScreencast", {{"format", "jpeg"}, {"quality", 90}, {"everyNthFrame", 1}},
             state->session(), nullptr);
  std::shared_ptr<const draw::Bitmap> picture;
  {
    std::unique_lock lock(wanted.mutex);
    wanted.arrived.wait_for(lock, kPageBehindDialogWait, [&] {
      return wanted.taking[state->id] != nullptr || state->is_closed();
    });
    picture = std::move(wanted.taking[state->id]);
  }
  pipe->send("Page.stopScreencast", json::Value::object(), state->session(),
             [state](Result<json::Value>) {
               DialogPictures& wanted = dialog_pictures();
               std::lock_guard lock(wanted.mutex);
               wanted.taking.erase(state->id);
             });
  if (picture)
    view->hold_page_picture(std::move(picture));
  else if (!view->holds_page_picture())
    std::fprintf(stderr, "orbitnest: no picture of page %d came to show behind its question\n",
                 state->id);
}

void handle_page_cursor(const std::shared_ptr<BrowserState>& state, const std::string& css) {
  const NSCursor cursor = cursor_for_css(css);
  on_ui([state, cursor] {
    if (auto* view = dynamic_cast<PageView*>(state->view.get())) view->show_page_cursor(cursor);
  });
}

void start_page_frames(const std::shared_ptr<BrowserState>& state, bool without_window) {
  if (!page_frames_wanted()) return;
  // The engine's own window shows the page; window pictures still take it from frames.
  if (engine_windows_on() && !without_window && !draw::window_pictures_wanted()) return;
  send_to_page(state, "Page.startScreencast", {{"format", "jpeg"}, {"quality", 85}, {"everyNthFrame", 1}});
}

void handle_page_frame(const std::shared_ptr<BrowserState>& state, const json::Value& params) {
  draw::count_page_frame_received();
  auto session = params.find("sessionId");
  if (session != params.end()) send_to_page(state, "Page.screencastFrameAck", {{"sessionId", *session}});
  auto data = params.find("data");
  std::optional<std::vector<uint8_t>> bytes;
  if (data != params.end() && data->is_string()) bytes = decode_base64(data->get<std::string>());
  Result<draw::Bitmap> decoded =
      bytes ? draw::decode_jpeg(*bytes) : Result<draw::Bitmap>(Error("the frame carries no image data"));
  if (!decoded) {
    // The page keeps the last frame it showed.
    std::fprintf(stderr, "orbitnest: a page frame of browser %d was not shown: %s\n", state->id,
                 decoded.error().to_string().c_str());
    return;
  }
  auto bitmap = std::make_shared<const draw::Bitmap>(std::move(*decoded));
  {
    // A picture for the page's question is taken from frames, which are not the view's to show.
    DialogPictures& wanted = dialog_pictures();
    std::lock_guard lock(wanted.mutex);
    if (auto taking = wanted.taking.find(state->id); taking != wanted.taking.end()) {
      if (!taking->second) taking->second = bitmap;
      wanted.arrived.notify_all();
      return;
    }
  }
  on_ui([state, bitmap] {
    if (auto* view = dynamic_cast<PageView*>(state->view.get())) view->show_frame(bitmap);
  });
}

}  // namespace detail

}  // namespace orbitnest::cef
