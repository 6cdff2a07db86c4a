#include "platform/cef/port/devtools_port_pictures.h"

#include <vector>

#include "platform/cef/engine/devtools_pipe.h"
#include "platform/json/json.h"

namespace orbitnest::cef::detail {

struct PictureNudges::Shared {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::map<std::string, Waiting, std::less<>> waiting;
  std::size_t nudges_sent = 0;

  void answered(const std::string& session) {
    std::lock_guard lock(mutex);
    auto found = waiting.find(session);
    if (found == waiting.end())
      return;
    if (found->second.unanswered > 0)
      --found->second.unanswered;
    if (found->second.unanswered == 0)
      waiting.erase(found);
  }
};

PictureNudges::PictureNudges(std::shared_ptr<DevToolsPipe> pipe)
    : pipe_(std::move(pipe)), shared_(std::make_shared<Shared>()) {}

PictureNudges::~PictureNudges() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void PictureNudges::asked(const std::string& session,
                          std::shared_ptr<const std::atomic<bool>> gone) {
  {
    std::lock_guard lock(shared_->mutex);
    Waiting& waiting = shared_->waiting[session];
    // A picture asked while others wait waits with them: the nudging goes on from the newest.
    ++waiting.unanswered;
    waiting.nudges = 0;
    waiting.last_asked = std::chrono::steady_clock::now();
    waiting.gone = std::move(gone);
    // The thread starts with the first picture asked: a run that asks none has none.
    if (!thread_.joinable())
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  shared_->changed.notify_all();
}

void PictureNudges::answered(const std::string& session) {
  shared_->answered(session);
}

std::size_t PictureNudges::nudges_sent() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->nudges_sent;
}

void PictureNudges::run(std::stop_token stop) {
  std::unique_lock lock(shared_->mutex);
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, std::shared_ptr<const std::atomic<bool>>>> due;
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = shared_->waiting.begin(); it != shared_->waiting.end();) {
      Waiting& waiting = it->second;
      if ((waiting.gone && waiting.gone->load()) || waiting.nudges >= kMaxPictureNudges) {
        it = shared_->waiting.erase(it);
        continue;
      }
      const auto when = waiting.last_asked + kPictureNudgeInterval;
      if (when <= now) {
        ++waiting.unanswered;
        ++waiting.nudges;
        waiting.last_asked = now;
        due.emplace_back(it->first, waiting.gone);
        next = std::min(next, now + kPictureNudgeInterval);
      } else {
        next = std::min(next, when);
      }
      ++it;
    }
    shared_->nudges_sent += due.size();
    if (!due.empty()) {
      lock.unlock();
      for (auto& [session, gone] : due) {
        std::weak_ptr<Shared> shared = shared_;
        pipe_->send_for_client(
            "Page.captureScreenshot",
            {{"fromSurface", false}, {"format", "jpeg"}, {"quality", 0}}, session,
            [shared, session](json::Value) {
              if (auto alive = shared.lock())
                alive->answered(session);
            },
            gone);
      }
      lock.lock();
      continue;
    }
    if (next == std::chrono::steady_clock::time_point::max())
      shared_->changed.wait(lock, stop, [&] { return !shared_->waiting.empty(); });
    else
      shared_->changed.wait_until(lock, stop, next, [] { return false; });
  }
}

}  // namespace orbitnest::cef::detail
