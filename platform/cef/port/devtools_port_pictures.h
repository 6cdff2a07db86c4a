#pragma once

// Pictures the port's clients ask of pages out of sight. The engine answers a page's
// Page.captureScreenshot once the page has drawn a frame for it, and a page out of sight (a tab
// in the background; without a desktop, every page but the one the engine shows) draws that
// frame only some of the times it is asked: a picture asked after another was answered can wait
// for good, so that a tab pictured again gives nothing. Any later picture asked of the page
// draws a frame that answers it too. So while a client's picture waits on a session, another is
// asked there every kPictureNudgeInterval (of the window, which leaves the page's emulated size
// and zoom alone; its answer goes nowhere), until every picture asked there is answered and none
// is left keeping the page drawing out of sight. A page in sight answers at once and is never
// asked twice. Internal to platform/cef.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orbitnest::cef::detail {

class DevToolsPipe;

inline constexpr std::chrono::milliseconds kPictureNudgeInterval{500};
// Past this many pictures asked for one that waits, the engine is left to answer it (or the
// client to give up).
inline constexpr std::size_t kMaxPictureNudges = 40;

class PictureNudges {
 public:
  explicit PictureNudges(std::shared_ptr<DevToolsPipe> pipe);
  // Asks nothing more; answers still to come go nowhere.
  ~PictureNudges();
  PictureNudges(const PictureNudges&) = delete;
  PictureNudges& operator=(const PictureNudges&) = delete;

  // A client asked a picture on `session`; `gone` is its flag of having left, after which
  // nothing more is asked for it. Any thread.
  void asked(const std::string& session, std::shared_ptr<const std::atomic<bool>> gone);
  // The reply to one picture asked on `session` came. Any thread.
  void answered(const std::string& session);

  // How many pictures have been asked on the engine for waiting ones, over the whole run.
  std::size_t nudges_sent() const;

 private:
  struct Waiting {
    std::size_t unanswered = 0;
    std::size_t nudges = 0;
    std::chrono::steady_clock::time_point last_asked;
    std::shared_ptr<const std::atomic<bool>> gone;
  };
  struct Shared;
  void run(std::stop_token stop);

  std::shared_ptr<DevToolsPipe> pipe_;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

}  // namespace orbitnest::cef::detail
