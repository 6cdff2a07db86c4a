#include "platform/appkit/draw/x11/x11_picture_reads.h"

#include <cstdlib>
#include <utility>

#include <xcb/shm.h>
#include <xcb/xcbext.h>

namespace orbitnest::appkit::draw::x11 {

PictureReads::PictureReads(xcb_connection_t* conn, bool shares_images)
    : conn_(conn), shares_images_(shares_images) {
  if (shares_images_)
    compressor_ = std::thread([this] { compress_jobs(); });
}

PictureReads::~PictureReads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobs_changed_.notify_all();
  if (compressor_.joinable())
    compressor_.join();
}

std::unique_ptr<SharedImage> PictureReads::make_image(int width, int height) {
  auto image = SharedImage::create(conn_, CAIRO_FORMAT_RGB24, width, height);
  // A server that cannot map our memory (on another machine) never will.
  if (!image)
    shares_images_ = false;
  return image;
}

bool PictureReads::read(xcb_window_t window, int width, int height, Kept kept) {
  if (!shares_images_ || pending_ || width <= 0 || height <= 0)
    return false;
  // Memory of its own for each picture, let go as soon as it is copied: five megabytes a picture
  // are not held between switches.
  std::unique_ptr<SharedImage> image = make_image(width, height);
  if (!image)
    return false;
  const unsigned int sequence = image->get(window, width, height);
  pending_ = Pending{sequence, std::move(image), std::move(kept)};
  xcb_flush(conn_);
  return true;
}

void PictureReads::collect() {
  if (!pending_)
    return;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (xcb_poll_for_reply(conn_, pending_->sequence, &reply, &error) == 0)
    return;
  Pending done = std::move(*pending_);
  pending_.reset();
  const bool got = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  if (!got) {
    // The window went meanwhile, or was not all on the screen.
    done.kept(nullptr);
    return;
  }
  // The pixels are compressed straight from the memory the server wrote them into, which goes
  // once they are: nothing of five megabytes is copied on this thread.
  Job job{std::move(done.image), std::move(done.kept)};
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  jobs_changed_.notify_all();
}

void PictureReads::compress_jobs() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobs_changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_)
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.kept(keep_picture(job.image->pixels(), job.image->width(), job.image->height()));
  }
}

bool PictureReads::write(const KeptPicture& picture, xcb_pixmap_t pixmap, uint8_t depth) {
  if (!shares_images_)
    return false;
  std::unique_ptr<SharedImage> image = make_image(picture.width, picture.height);
  if (!image || !expand_picture(picture, image->pixels()))
    return false;
  const xcb_gcontext_t gc = xcb_generate_id(conn_);
  const uint32_t values[] = {0};
  xcb_create_gc(conn_, gc, pixmap, XCB_GC_GRAPHICS_EXPOSURES, values);
  image->put(pixmap, gc, depth, 0, 0, picture.width, picture.height, 0);
  xcb_free_gc(conn_, gc);
  // Let go at once: the server detaches the memory after the put sent before, as it comes to it.
  return true;
}

}  // namespace orbitnest::appkit::draw::x11
