#pragma once

// An X server of a test's own: Xvfb on a display number it picks itself, stopped with the
// object. Commands that talk to it (xdotool, ImageMagick's import) run with its DISPLAY.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/draw/canvas.h"

namespace orbitnest::testing {

class Xvfb {
 public:
  // None (with the reason in `why`) when Xvfb is missing or does not start. `options` go to the
  // server after the test's own (`-extension NAME` leaves an extension out).
  static std::optional<Xvfb> start(int width, int height, std::string& why,
                                   const std::vector<std::string>& options = {});
  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&&) = delete;
  ~Xvfb();

  const std::string& display() const { return display_; }
  // Ends the server now, as a crash would.
  void kill_server();
  // Runs a shell command with this display; its standard output.
  std::string run(const std::string& command) const;
  // The whole screen, captured by ImageMagick's `import`.
  appkit::draw::Bitmap capture() const;

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace orbitnest::testing
