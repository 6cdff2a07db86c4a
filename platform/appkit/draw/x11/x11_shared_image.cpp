/*
 * Shares one block of System V memory between this program, a cairo surface and the X server.
 * server_takes_shared_images() is asked beforehand whether the pixel layouts agree; create() then
 * maps the block on both sides and wraps the surface round it. Drawing goes into the surface,
 * put() has the server copy a part out, and get() has it copy pixels in. Since the server works
 * later than the request is made, wait_until_read() must come between a put() and the next
 * drawing.
 */
#include "platform/appkit/draw/x11/x11_shared_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <xcb/shm.h>

namespace orbitnest::appkit::draw::x11 {

bool server_takes_shared_images(xcb_connection_t* conn, const xcb_screen_t& screen, const xcb_visualtype_t& visual) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(conn, &xcb_shm_id);
  if (extension == nullptr || !extension->present) return false;
  auto* version = xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr);
  if (version == nullptr) return false;
  std::free(version);
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const bool host_order = setup->image_byte_order == (std::endian::native == std::endian::little
                                                          ? XCB_IMAGE_ORDER_LSB_FIRST
                                                          : XCB_IMAGE_ORDER_MSB_FIRST);
  if (!host_order || (screen.root_depth != 24 && screen.root_depth != 32)) return false;
  if (visual.red_mask != 0xFF0000 || visual.green_mask != 0xFF00 || visual.blue_mask != 0xFF) return false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    // The first format listed for the screen's depth decides: a depth of 24 may be stored in 24 or
    // 32 bits a pixel, and just the latter matches the four bytes used here.
    if (f.data->depth == screen.root_depth) return f.data->bits_per_pixel == 32;
  }
  return false;
}

std::unique_ptr<SharedImage> SharedImage::create(xcb_connection_t* conn, cairo_format_t format, int width,
                                                 int height) {
  const int stride = cairo_format_stride_for_width(format, width);
  // Rows must have no padding, so that pixels() can be read as one array: 100 pixels need a stride
  // of exactly 400. This also turns down narrower formats, and the -1 cairo gives for a width it
  // cannot handle.
  if (stride != width * 4 || height <= 0) return nullptr;
  const int id = ::shmget(IPC_PRIVATE, static_cast<size_t>(stride) * height, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* memory = ::shmat(id, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  const uint32_t segment = xcb_generate_id(conn);
  // Waits for the server's answer, so that the id is marked for removal after the server has tried
  // to attach, not before.
  xcb_generic_error_t* error = xcb_request_check(conn, xcb_shm_attach_checked(conn, segment, id, 0));
  // Both sides have it mapped now (or the server never will): it goes once both let go, also when
  // this program ends without.
  ::shmctl(id, IPC_RMID, nullptr);
  if (error != nullptr) {
    std::free(error);
    ::shmdt(memory);
    return nullptr;
  }
  std::unique_ptr<SharedImage> image(new SharedImage);
  image->conn_ = conn;
  image->segment_ = segment;
  image->memory_ = memory;
  image->surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory), format, width, height,
                                                        stride);
  return image;
}

SharedImage::~SharedImage() {
  // The surface goes before the memory it draws into is unmapped.
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  // The server lets go in turn, after the puts sent before.
  if (!xcb_connection_has_error(conn_)) xcb_shm_detach(conn_, segment_);
  ::shmdt(memory_);
}

int SharedImage::width() const {
  return cairo_image_surface_get_width(surface_);
}

int SharedImage::height() const {
  return cairo_image_surface_get_height(surface_);
}

std::uint32_t* SharedImage::pixels() const {
  return static_cast<std::uint32_t*>(memory_);
}

unsigned int SharedImage::get(xcb_drawable_t drawable, int width, int height) {
  const int w = std::min(width, this->width()), h = std::min(height, this->height());
  // The size is cut to the image's, so that the reply fits the segment. The sequence number is
  // returned at once, for the caller to look for the reply by.
  return xcb_shm_get_image(conn_, drawable, 0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u,
                           XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0)
      .sequence;
}

void SharedImage::wait_until_read() {
  // Without a put since the last wait there is nothing to wait for, and the round trip is spared.
  if (!unread_put_) return;
  unread_put_ = false;
  // The server answers in order: once it has, it has done every put before the question.
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void SharedImage::put(xcb_window_t window, xcb_gcontext_t gc, uint8_t depth, int x, int y, int width, int height,
                      int top) {
  const int image_width = cairo_image_surface_get_width(surface_);
  const int image_height = cairo_image_surface_get_height(surface_);
  // Cuts the rectangle to the image and to the rows below `top`. In an image of 100 x 80 with
  // `top` 20, a put of 50 x 40 at (-5, 10) becomes columns 0 to 45 and rows 20 to 50, shown at (0,
  // 0) of the window.
  const int left = std::max(x, 0), right = std::min(x + width, image_width);
  const int first = std::max(y, top), last = std::min(y + height, image_height);
  if (right <= left || last <= first) return;
  // Cairo may still hold back drawing; the server reads the bare memory and would miss it.
  cairo_surface_flush(surface_);
  xcb_shm_put_image(conn_, window, gc, static_cast<uint16_t>(image_width), static_cast<uint16_t>(image_height),
                    static_cast<uint16_t>(left), static_cast<uint16_t>(first), static_cast<uint16_t>(right - left),
                    static_cast<uint16_t>(last - first), static_cast<int16_t>(left),
                    static_cast<int16_t>(first - top), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
  // No completion event was asked for with the put, so this flag is what tells wait_until_read()
  // to ask the server.
  unread_put_ = true;
}

}  // namespace orbitnest::appkit::draw::x11
