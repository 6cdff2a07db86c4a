#include "app/mac/mod/session_writer.h"

#include <mutex>
#include <optional>
#include <utility>

#include "app/mac/mod/save_report.h"
#include "app/mac/mod/worker_pool.h"
#include "core/state/session_snapshot.h"

namespace orbitnest::mac {

namespace {

struct PendingSave {
  state::SessionSnapshot snapshot;
  std::filesystem::path path;
};

std::mutex pending_mutex;
std::optional<PendingSave> pending;

WorkerPool& session_worker() {
  static WorkerPool worker("session file", 1, QueuedJobsAtStop::Finish);
  return worker;
}

void write_pending() {
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(pending_mutex);
    save = std::exchange(pending, std::nullopt);
  }
  // A failed save is told of; the next change writes the file again.
  if (save)
    report_save(kSessionStore, save->snapshot.save_to(save->path));
}

}  // namespace

void save_session_in_background(state::SessionSnapshot snapshot, std::filesystem::path path) {
  bool job_queued;
  {
    std::lock_guard lock(pending_mutex);
    job_queued = pending.has_value();
    pending = PendingSave{std::move(snapshot), std::move(path)};
  }
  // One queued job writes whatever is newest when it runs.
  if (job_queued)
    return;
  if (!session_worker().post(write_pending))
    write_pending();
}

void flush_session_saves() {
  session_worker().wait_idle();
}

}  // namespace orbitnest::mac
