#pragma once

// A window's drawing kept in memory the X server maps too (the MIT-SHM extension). Putting a part
// of it on the window then sends a request of a few bytes: sent through the connection, a large
// window's picture (five megabytes at 1560 x 900) holds the server for tens of milliseconds, in
// which it draws nobody else's, the engine's page shown after a tab switch among them.

#include <cstdint>
#include <memory>

#include <cairo.h>
#include <xcb/xcb.h>

namespace orbitnest::appkit::draw::x11 {

// Whether the server can take images from shared memory as the toolkit draws them: it has the
// extension, and its pixels for the screen's depth are 32 bits in this machine's byte order, red,
// green and blue from the high byte down. A server on another machine cannot map our memory; that
// shows when the first image is attached (`SharedImage::create` gives none).
bool server_takes_shared_images(xcb_connection_t* conn, const xcb_screen_t& screen, const xcb_visualtype_t& visual);

class SharedImage {
 public:
  // An image of `width` x `height` pixels in `format` (32 bits a pixel), attached to the server;
  // none when the memory cannot be had or the server cannot attach it.
  static std::unique_ptr<SharedImage> create(xcb_connection_t* conn, cairo_format_t format, int width, int height);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // The surface to draw into (owned by the image).
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;
  // The pixels, rows packed.
  std::uint32_t* pixels() const;

  // Asks the server to copy the `width` x `height` pixels at the top left of `drawable` (of the
  // screen's depth, at most the image's size) into the image: they are there once the answer to
  // the request came.
  unsigned int get(xcb_drawable_t drawable, int width, int height);

  // The server reads the memory when it comes to a put, not when it is sent: before the image is
  // drawn into again, the puts sent are waited for, or the window could show parts of two
  // drawings.
  void wait_until_read();

  // Shows the rectangle (`x`, `y`, `width`, `height`) of the image at (`x`, `y` - `top`) of
  // `window`, whose depth is `depth`, through `gc`. The image's first `top` rows are no part of
  // the window (a title bar the window manager draws).
  void put(xcb_window_t window, xcb_gcontext_t gc, uint8_t depth, int x, int y, int width, int height, int top);

 private:
  SharedImage() = default;

  xcb_connection_t* conn_ = nullptr;
  uint32_t segment_ = 0;  // the server's name for the memory
  void* memory_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  bool unread_put_ = false;
};

}  // namespace orbitnest::appkit::draw::x11
