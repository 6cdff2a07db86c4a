#pragma once

// The updater on the window side: the application's one update state, the release-feed check
// on a background thread with its result brought back to the main thread, the messages, and the
// toolbar's update pill drawn from the state. Main thread only, except where said.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_id.h"
#include "core/updater/release_manifest.h"

namespace orbitnest::mac::toolbar {
struct UpdatePill;
}

namespace orbitnest::mac {

// Starts a check of the release feed unless a check or a download runs (a user who asked is
// told so). The outcome arrives as an UpdateCheckFinishedTask.
void trigger_update_check(bool user_initiated);
// The feed of the target window's settings, or of the settings file with no window open (then
// the window id is 0).
std::pair<std::string, WindowId> active_update_feed_and_window();
// The pill for the current state: none while idle, checking, up to date or failed.
std::optional<toolbar::UpdatePill> current_toolbar_update_pill();
// Shows the message in the target window's status toast, and in its settings message line when
// its settings window is open; nothing with no window open.
void show_update_message(const std::string& message);

// Runs the job on the updater's background thread, after any job queued before it; false when
// no thread could be started (the job is dropped). The token asks the job to give up (quitting).
// Any thread.
bool post_update_job(std::function<void(std::stop_token)> job);
// Blocks until every update job handed in so far has finished (tests).
void wait_for_update_jobs();
// Makes the updater's thread fail to start (tests).
void refuse_update_threads_for_testing(bool refuse);

struct UpdateCheckFailure {
  std::string message;
};

class UpdateCheckFinishedTask final : public UiTask {
 public:
  using Outcome = std::variant<std::optional<updater::ReleaseManifest>, UpdateCheckFailure>;
  UpdateCheckFinishedTask(Outcome outcome, bool user_initiated)
      : outcome_(std::move(outcome)), user_initiated_(user_initiated) {}

 protected:
  void run() override;

 private:
  Outcome outcome_;  // a newer release, none, or why the check failed
  bool user_initiated_;
};

}  // namespace orbitnest::mac
