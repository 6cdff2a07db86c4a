#pragma once

// Debian's Chromium, started headless for tests that need a real DevTools peer: a fresh profile
// folder, a free loopback port chosen by the browser itself (read from DevToolsActivePort), no
// network beyond loopback. The browser runs in its own process group, which is killed as a
// whole on teardown, when the test process crashes or is interrupted, and (through the
// parent-death signal) when the test process is killed outright.
//
// One browser per test executable: `HeadlessChromium::shared()` starts it on first use and
// starts it again when a test ended it on purpose.

#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include "platform/base/result.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::testing {

class HeadlessChromium {
 public:
  // The browser of this test executable, running. A failure to start fails the calling test
  // with the browser's own output.
  static HeadlessChromium& shared();

  static Result<std::unique_ptr<HeadlessChromium>> start();
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:<port>/devtools/browser/<id>": the browser-wide DevTools target.
  std::string browser_ws_url() const;
  // "http://127.0.0.1:<port>"
  std::string http_base() const;
  bool running();

  // Ends the whole process group at once (SIGKILL) and waits until it is gone.
  void kill();

 private:
  HeadlessChromium() = default;

  std::unique_ptr<TempDir> profile_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string browser_path_;
};

}  // namespace orbitnest::testing
