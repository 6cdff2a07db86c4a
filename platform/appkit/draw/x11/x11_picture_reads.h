#pragma once

// Pictures of windows as the screen shows them, read off the X server through memory both map
// (the request is answered in a few milliseconds, and nothing waits for it) and compressed on a
// thread of their own; and such a picture written back into a pixmap of the server's. Without
// memory the server can map, there are none: five megabytes through the connection would hold the
// server up as long as the tab switch they are for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <xcb/xcb.h>

#include "platform/appkit/draw/kept_picture.h"
#include "platform/appkit/draw/x11/x11_shared_image.h"

namespace orbitnest::appkit::draw::x11 {

class PictureReads {
 public:
  using Kept = std::function<void(std::shared_ptr<const KeptPicture>)>;

  // `shares_images`: the server takes and gives images in shared memory (server_takes_shared_images).
  PictureReads(xcb_connection_t* conn, bool shares_images);
  ~PictureReads();
  PictureReads(const PictureReads&) = delete;
  PictureReads& operator=(const PictureReads&) = delete;

  bool available() const { return shares_images_; }

  // Asks for the `width` x `height` pixels at the top left of `window` as the screen shows them
  // now (those of its children of the screen's depth included); `kept` runs later, on another
  // thread, with their picture (none when it could not be had). False, and `kept` never runs, when
  // no picture can be asked for now: no shared memory, or one asked for is still on its way.
  bool read(xcb_window_t window, int width, int height, Kept kept);
  // A read is waiting for the server's answer.
  bool reading() const { return pending_.has_value(); }
  // Takes the server's answer when it came (UI thread).
  void collect();

  // Writes `picture` into `pixmap` (of the screen's depth `depth`, at least the picture's size);
  // false when it cannot.
  bool write(const KeptPicture& picture, xcb_pixmap_t pixmap, uint8_t depth);

 private:
  struct Pending {
    unsigned int sequence = 0;
    std::unique_ptr<SharedImage> image;
    Kept kept;
  };
  struct Job {
    std::unique_ptr<SharedImage> image;
    Kept kept;
  };

  // Memory for an image of `width` x `height` both sides map; none when the server cannot map it.
  std::unique_ptr<SharedImage> make_image(int width, int height);
  void compress_jobs();

  xcb_connection_t* conn_;
  bool shares_images_;
  std::optional<Pending> pending_;

  std::mutex mutex_;
  std::condition_variable jobs_changed_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread compressor_;
};

}  // namespace orbitnest::appkit::draw::x11
